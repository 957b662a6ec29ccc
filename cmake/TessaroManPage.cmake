# tessaro_add_man_page(<source.scd>)
#
# Turns a scdoc source named <name>.<section>.scd into the man page
# <name>.<section> in the build tree at build time (part of ALL) and installs
# it under ${CMAKE_INSTALL_MANDIR}/man<section>. @PROJECT_VERSION@ and the
# TESSARO_MAKER_* settings in the source are replaced first, so the page states
# the version and the addresses this build was configured with.
include_guard(GLOBAL)
include(GNUInstallDirs)

find_program(TESSARO_SCDOC scdoc REQUIRED)

function(tessaro_add_man_page source)
  if(NOT IS_ABSOLUTE "${source}")
    set(source "${CMAKE_CURRENT_SOURCE_DIR}/${source}")
  endif()
  get_filename_component(file_name "${source}" NAME)
  if(NOT file_name MATCHES "^(.+)\\.([1-9])\\.scd$")
    message(FATAL_ERROR "tessaro_add_man_page: '${file_name}' is not named <name>.<section>.scd")
  endif()
  set(page "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}")
  set(section "${CMAKE_MATCH_2}")
  set(dir "${CMAKE_BINARY_DIR}/man")
  set(configured "${dir}/${page}.scd")
  set(output "${dir}/${page}")

  # Re-run configure when the source changes, so the configured copy follows.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${source}")
  configure_file("${source}" "${configured}" @ONLY)
  add_custom_command(
    OUTPUT "${output}"
    COMMAND ${CMAKE_COMMAND} -DSCDOC=${TESSARO_SCDOC} -DINPUT=${configured} -DOUTPUT=${output}
            -P "${PROJECT_SOURCE_DIR}/cmake/RunScdoc.cmake"
    DEPENDS "${configured}" "${PROJECT_SOURCE_DIR}/cmake/RunScdoc.cmake"
    COMMENT "Generating man page ${page}"
    VERBATIM)
  add_custom_target(man_${page} ALL DEPENDS "${output}")
  install(FILES "${output}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man${section}")
endfunction()

# AppStream metainfo: tessaro_add_metainfo(<id> <variable>) makes
# <id>.metainfo.xml from <id>.metainfo.xml.in, installs it, validates it in a
# test and sets <variable> to the file made. The addresses and the developer
# follow the maker's settings, the releases come from releases.xml.
include(${PROJECT_SOURCE_DIR}/cmake/TessaroMaker.cmake)

# Text for XML character data.
function(_tessaro_xml_text variable value)
  string(REPLACE "&" "&amp;" value "${value}")
  string(REPLACE "<" "&lt;" value "${value}")
  string(REPLACE ">" "&gt;" value "${value}")
  set(${variable} "${value}" PARENT_SCOPE)
endfunction()

# The homepage is the maker's web address, the screenshot lies below it.
string(REGEX REPLACE "/+$" "" tessaro_web_base "${TESSARO_MAKER_WEB_ADDRESS}")
_tessaro_xml_text(tessaro_homepage_url "${TESSARO_MAKER_WEB_ADDRESS}")
_tessaro_xml_text(tessaro_screenshot_url "${tessaro_web_base}/tessaro/screenshots/main.png")
_tessaro_xml_text(tessaro_developer_name "${TESSARO_MAKER_NAME}")

set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/releases.xml)
file(READ ${CMAKE_CURRENT_SOURCE_DIR}/releases.xml tessaro_releases)
# Without the file's own comment line and final line break.
string(REGEX REPLACE "^<!--[^\n]*-->\n" "" tessaro_releases "${tessaro_releases}")
string(REGEX REPLACE "\n$" "" tessaro_releases "${tessaro_releases}")

if(BUILD_TESTING)
  find_program(TESSARO_APPSTREAMCLI appstreamcli)
endif()

function(tessaro_add_metainfo id variable)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/${id}.metainfo.xml)
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/${id}.metainfo.xml.in ${output} @ONLY)
  install(FILES ${output} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  if(BUILD_TESTING AND TESSARO_APPSTREAMCLI)
    add_test(NAME packaging_metainfo.${id}
      COMMAND ${CMAKE_COMMAND} -DAPPSTREAMCLI=${TESSARO_APPSTREAMCLI} -DMETAINFO=${output}
              -P ${CMAKE_CURRENT_SOURCE_DIR}/check-metainfo.cmake)
  endif()
  set(${variable} ${output} PARENT_SCOPE)
endfunction()

cmake_minimum_required(VERSION 3.25)
# Installs the build into a staging directory for a few prefixes and checks
# where the udev rule and the completions land, and that each man page names
# the rule's path as installed for that prefix (and no other).
#   -DBUILD_DIR=... -DSYSTEM_RULES_DIR=... -DCOMPLETIONS=<relative paths>
#   -DPAGES=<man page files> -DMANDIR=... -DSTAGE=...
set(cases
  "/usr|${SYSTEM_RULES_DIR}"
  "/usr/local|/usr/local/lib/udev/rules.d"
  "/opt/tessaro|/opt/tessaro/lib/udev/rules.d")

foreach(case IN LISTS cases)
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 prefix)
  list(GET case 1 rules_dir)
  file(REMOVE_RECURSE "${STAGE}")
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -E env "DESTDIR=${STAGE}" "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}"
    RESULT_VARIABLE result OUTPUT_QUIET)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "prefix ${prefix}: the install failed (${result})")
  endif()
  file(GLOB_RECURSE installed RELATIVE "${STAGE}" "${STAGE}/*")

  if(NOT EXISTS "${STAGE}${rules_dir}/70-tessaro.rules")
    message(FATAL_ERROR "prefix ${prefix}: expected the rule in ${rules_dir}, found: ${installed}")
  endif()
  foreach(completion IN LISTS COMPLETIONS)
    if(NOT EXISTS "${STAGE}${prefix}/${completion}")
      message(FATAL_ERROR "prefix ${prefix}: expected ${prefix}/${completion}, found: ${installed}")
    endif()
  endforeach()

  foreach(page IN LISTS PAGES)
    set(file "${STAGE}${prefix}/${MANDIR}/man1/${page}")
    if(NOT EXISTS "${file}")
      message(FATAL_ERROR "prefix ${prefix}: the man page ${page} is not installed, found: ${installed}")
    endif()
    file(READ "${file}" text)
    # scdoc writes "\&" after each full stop, and from 1.11.3 on "\-" for a
    # hyphen.
    string(REPLACE "\\&" "" text "${text}")
    string(REPLACE "\\-" "-" text "${text}")
    string(FIND "${text}" "${rules_dir}/70-tessaro.rules" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "prefix ${prefix}: ${page} does not name ${rules_dir}/70-tessaro.rules")
    endif()
    string(REPLACE "${rules_dir}" "" rest "${text}")
    if(rest MATCHES "[^ ]*lib/udev/rules\\.d[^ ]*")
      message(FATAL_ERROR "prefix ${prefix}: ${page} names another rules directory: ${CMAKE_MATCH_0}")
    endif()
  endforeach()
endforeach()
file(REMOVE_RECURSE "${STAGE}")

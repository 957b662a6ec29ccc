cmake_minimum_required(VERSION 3.25)
# Validates the generated metainfo pedantically: any finding fails the check
# except those listed here, each for a stated reason.
#   cid-contains-uppercase-letter: the id is the desktop id com.example.Tessaro,
#   which the desktop entry, the icon and the running window share.
set(allowed cid-contains-uppercase-letter)

execute_process(
  COMMAND "${APPSTREAMCLI}" validate --pedantic --no-net --no-color "${METAINFO}"
  OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE result)
message("${output}")
if(NOT result EQUAL 0)
  message(FATAL_ERROR "appstreamcli found errors or warnings in ${METAINFO}")
endif()
# Findings look like "P: com.example.Tessaro:3: tag-name detail".
string(REGEX MATCHALL "(^|\n)[EWIP]: [^\n]*" findings "${output}")
foreach(finding IN LISTS findings)
  string(REGEX REPLACE "^\n?[EWIP]: [^ ]+ ([a-z0-9-]+).*" "\\1" tag "${finding}")
  if(NOT tag IN_LIST allowed)
    message(FATAL_ERROR "unexpected finding: ${finding}")
  endif()
endforeach()

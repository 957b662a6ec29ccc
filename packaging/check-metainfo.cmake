cmake_minimum_required(VERSION 3.25)
# Validates the generated metainfo pedantically: any finding fails the check
# except those listed here, each for a stated reason.
#   cid-contains-uppercase-letter: the id is the desktop id com.example.Tessaro,
#   which the desktop entry, the icon and the running window share;
#   unknown-tag developer: AppStream before 1.0 (Debian 12) knows only
#   developer_name, which 1.0 deprecates for <developer>.
set(allowed "cid-contains-uppercase-letter" "unknown-tag developer")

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
  string(REGEX REPLACE "^\n?[EWIP]: [^ ]+ ([a-z0-9-]+ ?[^ ]*).*" "\\1" tag_and_detail "${finding}")
  if(NOT tag IN_LIST allowed AND NOT tag_and_detail IN_LIST allowed)
    message(FATAL_ERROR "unexpected finding: ${finding}")
  endif()
endforeach()

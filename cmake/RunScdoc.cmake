# scdoc reads standard input and writes standard output.
execute_process(
  COMMAND "${SCDOC}"
  INPUT_FILE "${INPUT}"
  OUTPUT_FILE "${OUTPUT}.tmp"
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(REMOVE "${OUTPUT}.tmp")
  message(FATAL_ERROR "scdoc failed on ${INPUT}")
endif()
# A page with a table names tbl in its first line, so that man runs it; scdoc
# does not, and groff 1.23 warns about every table without it.
file(READ "${OUTPUT}.tmp" page)
if(page MATCHES "(^|\n)\\.TS\n" AND NOT page MATCHES "^'\\\\\" t\n")
  file(WRITE "${OUTPUT}.tmp" "'\\\" t\n${page}")
endif()
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")

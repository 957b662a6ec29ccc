# scdoc, then groff as a terminal would show the page, in ASCII, without
# bold or underlining, on one page; the running head and foot are dropped.
execute_process(
  COMMAND "${SCDOC}"
  INPUT_FILE "${INPUT}"
  OUTPUT_VARIABLE roff
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "scdoc failed on ${INPUT}")
endif()
file(WRITE "${OUTPUT}.roff" "${roff}")
execute_process(
  COMMAND "${GROFF}" -t -man -Tascii -P-cbou -rcR=1 -rLL=78n "${OUTPUT}.roff"
  OUTPUT_VARIABLE text
  RESULT_VARIABLE result)
file(REMOVE "${OUTPUT}.roff")
if(NOT result EQUAL 0 OR text STREQUAL "")
  message(FATAL_ERROR "groff failed on ${INPUT}")
endif()
# The head is the first line, the foot the last one that is not empty
# (REGEX REPLACE takes ^ anew after each match: FIND instead).
string(FIND "${text}" "\n" first)
math(EXPR first "${first} + 1")
string(SUBSTRING "${text}" ${first} -1 text)
string(STRIP "${text}" text)
string(FIND "${text}" "\n" last REVERSE)
string(SUBSTRING "${text}" 0 ${last} text)
string(STRIP "${text}" text)
file(WRITE "${OUTPUT}" "${text}\n")

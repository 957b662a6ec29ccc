# Fails when the catalogue lacks a finished translation of a text the sources
# have: lupdate, run on the sources into a copy, adds every text it finds
# that the catalogue does not have yet as unfinished.
#   cmake -DLUPDATE=<lupdate> -DCATALOGUE=<file.ts> -DWORK=<dir> -DSOURCES=<a;b;...> -P check-catalogue.cmake
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
get_filename_component(name "${CATALOGUE}" NAME)
set(copy "${WORK}/${name}")
file(COPY_FILE "${CATALOGUE}" "${copy}")
execute_process(COMMAND "${LUPDATE}" -silent -locations none ${SOURCES} -ts "${copy}"
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "lupdate failed (${status}):\n${output}")
endif()
file(READ "${copy}" updated)
# One <message> per text; an unfinished one has no translation yet.
string(REGEX MATCHALL "<source>[^<]*</source>[ \n\r\t]*<translation type=\"unfinished\"" missing "${updated}")
string(REGEX MATCHALL "<message>" all "${updated}")
list(LENGTH all total)
if(total EQUAL 0)
  message(FATAL_ERROR "${name}: no messages at all")
endif()
if(missing)
  string(REPLACE ";" "\n" missing "${missing}")
  message(FATAL_ERROR "${name}: texts without a finished translation:\n${missing}")
endif()
message(STATUS "${name}: all ${total} texts translated")

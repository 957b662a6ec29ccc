cmake_minimum_required(VERSION 3.25)
# The release named everywhere is the project's version: the newest section of
# CHANGELOG.md, the newest entry of debian/changelog (the packages' version)
# and the newest release of the AppStream metainfo.
#   -DVERSION=... -DSOURCE_DIR=... -DRELEASES=<releases.xml>
file(STRINGS "${SOURCE_DIR}/CHANGELOG.md" changelog REGEX "^## \\[" LIMIT_COUNT 1)
string(REGEX REPLACE "^## \\[([^]]*)\\].*" "\\1" changelog "${changelog}")
file(STRINGS "${SOURCE_DIR}/debian/changelog" debian LIMIT_COUNT 1)
string(REGEX REPLACE "^tessaro \\(([^)]*)\\).*" "\\1" debian "${debian}")
file(STRINGS "${RELEASES}" metainfo REGEX "<release " LIMIT_COUNT 1)
string(REGEX REPLACE ".*version=\"([^\"]*)\".*" "\\1" metainfo "${metainfo}")

set(failed FALSE)
foreach(where changelog debian metainfo)
  if(NOT "${${where}}" STREQUAL "${VERSION}")
    message(SEND_ERROR "${where} names version '${${where}}', the project is ${VERSION}")
    set(failed TRUE)
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "the versions disagree")
endif()

# The Debian package's control data, written into <build>/debian/ for
# scripts/package.sh: the maintainer and the addresses follow the maker's
# settings, the version the project's.
include(${PROJECT_SOURCE_DIR}/cmake/TessaroMaker.cmake)
set(tessaro_maintainer "${TESSARO_MAKER_NAME} <${TESSARO_MAKER_EMAIL}>")
foreach(file control changelog copyright)
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/debian/${file}.in ${CMAKE_BINARY_DIR}/debian/${file} @ONLY)
endforeach()
foreach(script postinst postrm)
  file(COPY ${CMAKE_CURRENT_SOURCE_DIR}/debian/${script} DESTINATION ${CMAKE_BINARY_DIR}/debian)
endforeach()

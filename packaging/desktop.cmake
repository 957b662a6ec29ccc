# Desktop entry and AppStream metainfo. The entry is installed under the
# application's id, which the program also gives the desktop.
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/tessaro.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
  RENAME com.example.Tessaro.desktop)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/com.example.Tessaro.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

find_program(TESSARO_APPSTREAMCLI appstreamcli)
if(BUILD_TESTING AND TESSARO_APPSTREAMCLI)
  add_test(NAME packaging_metainfo
    COMMAND ${TESSARO_APPSTREAMCLI} validate --no-net --explain
            ${CMAKE_CURRENT_SOURCE_DIR}/com.example.Tessaro.metainfo.xml)
endif()

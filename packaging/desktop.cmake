# Desktop entry, icon and AppStream metainfo. The entry and the icon are
# installed under the application's id, which the program also gives the
# desktop.
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/tessaro.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
  RENAME com.example.Tessaro.desktop)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/com.example.Tessaro.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# tessaro_add_metainfo comes from metainfo.cmake, which packaging/ includes first.
tessaro_add_metainfo(com.example.Tessaro tessaro_metainfo)

if(BUILD_TESTING)
  find_program(TESSARO_DESKTOP_FILE_VALIDATE desktop-file-validate)
  if(TESSARO_DESKTOP_FILE_VALIDATE)
    add_test(NAME packaging_desktop_entry
      COMMAND ${TESSARO_DESKTOP_FILE_VALIDATE} ${CMAKE_CURRENT_SOURCE_DIR}/tessaro.desktop)
    # The validator prints its findings and still exits 0 for hints.
    set_tests_properties(packaging_desktop_entry PROPERTIES FAIL_REGULAR_EXPRESSION "error|warning|hint")
  endif()
endif()

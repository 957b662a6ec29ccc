# Desktop entry, icon and AppStream metainfo. The entry and the icon are
# installed under the application's id, which the program also gives the
# desktop.
include(${PROJECT_SOURCE_DIR}/cmake/TessaroMaker.cmake)

install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/tessaro.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
  RENAME com.example.Tessaro.desktop)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/com.example.Tessaro.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# Text for XML character data.
function(_tessaro_xml_text variable value)
  string(REPLACE "&" "&amp;" value "${value}")
  string(REPLACE "<" "&lt;" value "${value}")
  string(REPLACE ">" "&gt;" value "${value}")
  set(${variable} "${value}" PARENT_SCOPE)
endfunction()

# The addresses follow the maker's web address: the homepage is that address,
# the screenshot lies below it.
string(REGEX REPLACE "/+$" "" tessaro_web_base "${TESSARO_MAKER_WEB_ADDRESS}")
_tessaro_xml_text(tessaro_homepage_url "${TESSARO_MAKER_WEB_ADDRESS}")
_tessaro_xml_text(tessaro_screenshot_url "${tessaro_web_base}/tessaro/screenshots/main.png")
_tessaro_xml_text(tessaro_developer_name "${TESSARO_MAKER_NAME}")
set(tessaro_metainfo ${CMAKE_CURRENT_BINARY_DIR}/com.example.Tessaro.metainfo.xml)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/com.example.Tessaro.metainfo.xml.in ${tessaro_metainfo} @ONLY)
install(FILES ${tessaro_metainfo} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

if(BUILD_TESTING)
  find_program(TESSARO_APPSTREAMCLI appstreamcli)
  if(TESSARO_APPSTREAMCLI)
    add_test(NAME packaging_metainfo
      COMMAND ${CMAKE_COMMAND} -DAPPSTREAMCLI=${TESSARO_APPSTREAMCLI} -DMETAINFO=${tessaro_metainfo}
              -P ${CMAKE_CURRENT_SOURCE_DIR}/check-metainfo.cmake)
  endif()
  find_program(TESSARO_DESKTOP_FILE_VALIDATE desktop-file-validate)
  if(TESSARO_DESKTOP_FILE_VALIDATE)
    add_test(NAME packaging_desktop_entry
      COMMAND ${TESSARO_DESKTOP_FILE_VALIDATE} ${CMAKE_CURRENT_SOURCE_DIR}/tessaro.desktop)
    # The validator prints its findings and still exits 0 for hints.
    set_tests_properties(packaging_desktop_entry PROPERTIES FAIL_REGULAR_EXPRESSION "error|warning|hint")
  endif()
endif()

# tessaro_windows_icon(<variable>): sets <variable> to the application icon
# for Windows (tessaro.ico: the SVG drawn at 16 to 256 pixels, the largest
# kept as PNG inside the file), made once per build by the target
# tessaro_windows_icon.
function(tessaro_windows_icon variable)
  set(ico ${CMAKE_BINARY_DIR}/windows-icon/tessaro.ico)
  if(NOT TARGET tessaro_windows_icon)
    find_program(TESSARO_RSVG_CONVERT rsvg-convert REQUIRED)
    find_program(TESSARO_ICOTOOL icotool REQUIRED)
    set(svg ${PROJECT_SOURCE_DIR}/packaging/com.example.Tessaro.svg)
    set(small)
    foreach(size 16 24 32 48 64 128)
      list(APPEND small ${CMAKE_BINARY_DIR}/windows-icon/${size}.png)
    endforeach()
    set(large ${CMAKE_BINARY_DIR}/windows-icon/256.png)
    set(commands)
    foreach(png IN LISTS small large)
      get_filename_component(size ${png} NAME_WE)
      list(APPEND commands COMMAND ${TESSARO_RSVG_CONVERT} --width=${size} --height=${size} --output=${png} ${svg})
    endforeach()
    add_custom_command(OUTPUT ${ico}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/windows-icon
      ${commands}
      COMMAND ${TESSARO_ICOTOOL} --create --output=${ico} ${small} --raw=${large}
      DEPENDS ${svg}
      COMMENT "Drawing the Windows application icon"
      VERBATIM)
    # Custom targets are global: one icon for every program of the build.
    add_custom_target(tessaro_windows_icon DEPENDS ${ico})
  endif()
  set(${variable} ${ico} PARENT_SCOPE)
endfunction()

# Embeds files in a target under a resource prefix, through a resource file
# of our own compiled into the target's sources: Qt's target form would hand
# a static library's resources on as an object library that every
# consumer's directory would have to know Qt's internals for. The files are
# named by their base name, so they must lie in the directory of QRC.
#   tessaro_embed_resources(TARGET PREFIX /about QRC dir/about.qrc FILES f1 f2 ...)
function(tessaro_embed_resources target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "PREFIX;QRC" "FILES")
  set(entries)
  foreach(file ${arg_FILES})
    get_filename_component(name ${file} NAME)
    string(APPEND entries "    <file>${name}</file>\n")
  endforeach()
  file(CONFIGURE OUTPUT ${arg_QRC} CONTENT "<!DOCTYPE RCC>
<RCC version=\"1.0\">
  <qresource prefix=\"${arg_PREFIX}\">
${entries}  </qresource>
</RCC>
")
  qt_add_resources(resources ${arg_QRC})
  target_sources(${target} PRIVATE ${resources})
endfunction()

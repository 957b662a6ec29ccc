# Installs the udev rule that lets the person at the seat open the device, into
# the directory that cmake/TessaroUdev.cmake chooses at install time.
include(${PROJECT_SOURCE_DIR}/cmake/TessaroUdev.cmake)

set(tessaro_udev_rule "${CMAKE_CURRENT_SOURCE_DIR}/70-tessaro.rules")
install(CODE "
  include(\"${TESSARO_RULES_DIR_SCRIPT}\")
  tessaro_installed_rules_dir(rules_dir)
  file(INSTALL DESTINATION \"\${rules_dir}\" TYPE FILE FILES \"${tessaro_udev_rule}\")
")

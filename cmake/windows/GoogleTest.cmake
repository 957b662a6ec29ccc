# Stands in for CMake's GoogleTest module in the Windows build, whose test
# programs cannot be run at build time to list their tests: each program
# handed to gtest_discover_tests joins the list that the Wine session of
# tests/windows runs, every program in one session.
function(gtest_discover_tests target)
  set_property(GLOBAL APPEND PROPERTY TESSARO_WINE_TEST_PROGRAMS ${target})
endfunction()

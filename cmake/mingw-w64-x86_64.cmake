# Cross-compiling for 64-bit Windows with Debian's MinGW-w64.
# The -posix compilers are named explicitly: the default alternatives use
# the win32 thread model, which has no std::thread or std::mutex.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TESSARO_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TESSARO_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TESSARO_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${TESSARO_MINGW_TRIPLET}-windres)
set(CMAKE_AR ${TESSARO_MINGW_TRIPLET}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${TESSARO_MINGW_TRIPLET}-gcc-ranlib-posix CACHE FILEPATH "")
set(CMAKE_STRIP ${TESSARO_MINGW_TRIPLET}-strip CACHE FILEPATH "")

# The Windows preset takes Qt and GoogleTest from the cache that
# scripts/build-qt-windows.sh fills, unless CMAKE_PREFIX_PATH names others.
if(TESSARO_WINDOWS_CACHED_DEPS AND NOT CMAKE_PREFIX_PATH)
  execute_process(COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/../scripts/build-qt-windows.sh --prefix
    OUTPUT_VARIABLE cached_prefixes OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  foreach(prefix IN LISTS cached_prefixes)
    if(NOT IS_DIRECTORY ${prefix})
      message(FATAL_ERROR "${prefix} is missing: run scripts/build-qt-windows.sh first")
    endif()
  endforeach()
  set(CMAKE_PREFIX_PATH ${cached_prefixes} CACHE PATH "Qt and GoogleTest built for Windows")
endif()

# Prefixes given on the command line (the cross-built Qt and GoogleTest)
# are searched as roots too, or the ONLY modes below would hide them.
set(CMAKE_FIND_ROOT_PATH /usr/${TESSARO_MINGW_TRIPLET} ${CMAKE_PREFIX_PATH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

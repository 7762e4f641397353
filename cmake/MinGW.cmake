# What the toolchain files for Windows share (mingw-w64-x86_64.cmake and mingw-w64-i686.cmake,
# which first set the system and processor, the MinGW-w64 triple NAMLST_MINGW_TRIPLE, and for the
# Wine that runs what they build the names of its loader, NAMLST_WINE_NAMES, and its WINEARCH,
# NAMLST_WINEARCH): namlst.exe cross-built with MinGW-w64, and run under Wine for the tests.
set(CMAKE_C_COMPILER ${NAMLST_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${NAMLST_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${NAMLST_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${NAMLST_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Linked statically, the C++ run-time and the threads library included, so that namlst.exe needs
# no DLL beside it: it imports from the system's DLLs alone.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# Debian keeps the loaders out of PATH. The programs run in a Wine prefix of the build tree's own,
# of the loader's own word size (WINEARCH), without Wine's debugging chatter on standard error and
# without its offer to install .NET and a browser engine into the prefix, through wine-run.sh, which
# has the prefix's wineserver up first, apart from the program's standard handles.
find_program(NAMLST_WINE NAMES ${NAMLST_WINE_NAMES} PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
# NAMLST_WINE_COMMAND runs a program so in the prefix that a WINEPREFIX before it names (the tests
# in other code pages have prefixes of their own).
if(NAMLST_WINE)
  set(NAMLST_WINE_COMMAND WINEARCH=${NAMLST_WINEARCH} WINEDEBUG=-all
                          WINEDLLOVERRIDES=mscoree,mshtml= sh
                          ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${NAMLST_WINE})
  set(CMAKE_CROSSCOMPILING_EMULATOR env WINEPREFIX=${CMAKE_BINARY_DIR}/wine ${NAMLST_WINE_COMMAND})
endif()

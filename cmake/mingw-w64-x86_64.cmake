# Cross-building namlst.exe for 64-bit Windows with MinGW-w64 (Debian: g++-mingw-w64-x86-64-posix),
# and running what is built under Wine (Debian: wine64) for the tests:
#   cmake --preset windows && cmake --build --preset windows -j "$(nproc)" &&
#     ctest --preset windows -j "$(nproc)"
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(NAMLST_MINGW_TRIPLE x86_64-w64-mingw32)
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

# Debian keeps the 64-bit loader out of PATH. The programs run in a Wine prefix of the build tree's
# own, without Wine's debugging chatter on standard error and without its offer to install .NET
# and a browser engine into the prefix.
find_program(NAMLST_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(NAMLST_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR env WINEPREFIX=${CMAKE_BINARY_DIR}/wine WINEDEBUG=-all
                                    WINEDLLOVERRIDES=mscoree,mshtml= ${NAMLST_WINE})
endif()

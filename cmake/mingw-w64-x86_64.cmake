# Cross-building namlst.exe for 64-bit Windows with MinGW-w64 (Debian: g++-mingw-w64-x86-64-posix),
# and running what is built under Wine (Debian: wine64) for the tests:
#   cmake --preset windows && cmake --build --preset windows -j "$(nproc)" &&
#     ctest --preset windows -j "$(nproc)"
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(NAMLST_MINGW_TRIPLE x86_64-w64-mingw32)
set(NAMLST_WINE_NAMES wine64 wine)
set(NAMLST_WINEARCH win64)
include(${CMAKE_CURRENT_LIST_DIR}/MinGW.cmake)

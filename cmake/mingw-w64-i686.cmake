# Cross-building namlst.exe for 32-bit Windows with MinGW-w64 (Debian: g++-mingw-w64-i686-posix),
# and running what is built under 32-bit Wine (Debian: wine32:i386, after dpkg --add-architecture
# i386) for the tests:
#   cmake --preset windows32 && cmake --build --preset windows32 -j "$(nproc)" &&
#     ctest --preset windows32 -j "$(nproc)"
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(NAMLST_MINGW_TRIPLE i686-w64-mingw32)
set(NAMLST_WINE_NAMES wine)
set(NAMLST_WINEARCH win32)
include(${CMAKE_CURRENT_LIST_DIR}/MinGW.cmake)

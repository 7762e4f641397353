# Cross-building namlst and its tests for Debian's i386 with its cross compiler (Debian:
# g++-i686-linux-gnu, and googletest for the tests), and running them under qemu-user (Debian:
# qemu-user):
#   cmake --preset linux-i386 && cmake --build --preset linux-i386 -j "$(nproc)" &&
#     ctest --preset linux-i386 -j "$(nproc)"
set(CMAKE_SYSTEM_PROCESSOR i686)
set(NAMLST_CROSS_TRIPLE i686-linux-gnu)
set(NAMLST_CROSS_LOADER ld-linux.so.2)
set(NAMLST_QEMU_ARCH i386)
include(${CMAKE_CURRENT_LIST_DIR}/LinuxCross.cmake)

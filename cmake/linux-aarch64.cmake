# Cross-building namlst and its tests for Debian's arm64 with its cross compiler (Debian:
# g++-aarch64-linux-gnu, and googletest for the tests), and running them under qemu-user (Debian:
# qemu-user):
#   cmake --preset linux-arm64 && cmake --build --preset linux-arm64 -j "$(nproc)" &&
#     ctest --preset linux-arm64 -j "$(nproc)"
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(NAMLST_CROSS_TRIPLE aarch64-linux-gnu)
set(NAMLST_CROSS_LOADER ld-linux-aarch64.so.1)
set(NAMLST_QEMU_ARCH aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/LinuxCross.cmake)

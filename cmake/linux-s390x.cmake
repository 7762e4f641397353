# Cross-building namlst and its tests for Debian's s390x with its cross compiler (Debian:
# g++-s390x-linux-gnu, and googletest for the tests), and running them under qemu-user (Debian:
# qemu-user):
#   cmake --preset linux-s390x && cmake --build --preset linux-s390x -j "$(nproc)" &&
#     ctest --preset linux-s390x -j "$(nproc)"
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(NAMLST_CROSS_TRIPLE s390x-linux-gnu)
set(NAMLST_CROSS_LOADER ld64.so.1)
set(NAMLST_QEMU_ARCH s390x)
include(${CMAKE_CURRENT_LIST_DIR}/LinuxCross.cmake)

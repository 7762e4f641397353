# What the toolchain files for the other Linux architectures share (linux-i686.cmake and the
# others, which first set CMAKE_SYSTEM_PROCESSOR, the GNU triple NAMLST_CROSS_TRIPLE, the dynamic
# loader's name NAMLST_CROSS_LOADER and qemu's name for the architecture NAMLST_QEMU_ARCH): the
# program and its tests cross-built with Debian's cross compiler for the triple, and run under
# qemu-user for the tests, without binfmt handlers.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${NAMLST_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${NAMLST_CROSS_TRIPLE}-g++)

set(NAMLST_CROSS_ROOT /usr/${NAMLST_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH ${NAMLST_CROSS_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every program finds its loader and its libraries in the cross compiler's own tree, by the paths
# written into it, so that qemu runs it without -L. (-L would also redirect what the program opens,
# /proc/self/cmdline and /dev/stdin among it, into that tree, and it lets the loader take libraries
# of the host's own of the same architecture from /etc/ld.so.cache, such as the i386 C library that
# 32-bit Wine brings, which hangs every program.) The rpath is an old-style DT_RPATH, which also
# serves the libraries' own needs (the C++ library's libm), where a DT_RUNPATH serves the program's
# alone.
set(CMAKE_EXE_LINKER_FLAGS_INIT
    "-Wl,--dynamic-linker=${NAMLST_CROSS_ROOT}/lib/${NAMLST_CROSS_LOADER}"
    "-Wl,-rpath,${NAMLST_CROSS_ROOT}/lib -Wl,--disable-new-dtags")
string(JOIN " " CMAKE_EXE_LINKER_FLAGS_INIT ${CMAKE_EXE_LINKER_FLAGS_INIT})

# The tests run the programs under qemu-user: ctest starts the test programs so, and the tests'
# process runner the program.
find_program(NAMLST_QEMU qemu-${NAMLST_QEMU_ARCH})
if(NAMLST_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${NAMLST_QEMU})
endif()

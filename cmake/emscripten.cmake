# Building namlst for WebAssembly with Emscripten (Debian: emscripten, with node-acorn, which its
# optimiser finds through NODE_PATH=/usr/share/nodejs): the command-line program and the tests run
# under Node, and the page under build/wasm/web/ in a browser:
#   cmake --preset wasm && cmake --build --preset wasm -j "$(nproc)" &&
#     ctest --preset wasm -j "$(nproc)"
# Emscripten's own toolchain file is found beside emcc (Debian: /usr/share/emscripten; emsdk: its
# upstream/emscripten).
find_program(NAMLST_EMCC emcc)
if(NOT NAMLST_EMCC)
  message(FATAL_ERROR "The wasm build needs Emscripten's emcc on PATH (Debian: emscripten)")
endif()
file(REAL_PATH ${NAMLST_EMCC} NAMLST_EMCC_REAL)
get_filename_component(NAMLST_EMSCRIPTEN_ROOT ${NAMLST_EMCC_REAL} DIRECTORY)
find_program(NAMLST_NODE NAMES node nodejs)
if(NAMLST_NODE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${NAMLST_NODE})
endif()
include(${NAMLST_EMSCRIPTEN_ROOT}/cmake/Modules/Platform/Emscripten.cmake)
# wasm-ld takes whole archives as GNU ld does (the layer checks link each module's library whole).
set(CMAKE_CXX_LINK_LIBRARY_USING_WHOLE_ARCHIVE "LINKER:--whole-archive" "<LINK_ITEM>"
                                               "LINKER:--no-whole-archive")
set(CMAKE_CXX_LINK_LIBRARY_USING_WHOLE_ARCHIVE_SUPPORTED TRUE)

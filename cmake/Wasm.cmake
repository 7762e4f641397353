# The WebAssembly build's links (the "wasm" preset, cmake/emscripten.cmake). Every program links
# the wasm host's JavaScript half, runtime/wasm/host.js, and grows its memory as it needs, up to
# what the engine grants. The programs run under Node, on the real file system, all but the page's
# (a target whose NAMLST_PAGE is set): namlst.js is the command-line program, and the tests and
# their helpers run there too.
set(NAMLST_HOST_JS ${PROJECT_SOURCE_DIR}/runtime/wasm/host.js)
set(namlst_on_node "$<NOT:$<BOOL:$<TARGET_PROPERTY:NAMLST_PAGE>>>")
target_link_options(namlst_runtime INTERFACE --js-library=${NAMLST_HOST_JS} -sALLOW_MEMORY_GROWTH=1
                    "$<${namlst_on_node}:-sENVIRONMENT=node;-sNODERAWFS=1>")
set_property(TARGET namlst_runtime APPEND PROPERTY INTERFACE_LINK_DEPENDS ${NAMLST_HOST_JS})


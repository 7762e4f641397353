# The WebAssembly build's links (the "wasm" preset, cmake/emscripten.cmake). Every program links
# the wasm host's JavaScript half, runtime/wasm/host.js, and grows its memory as it needs, up to
# what the engine grants. The programs run under Node, on the real file system, all but the page's
# (a target whose NAMLST_PAGE is set): namlst.js is the command-line program, and the tests and
# their helpers run there too. There the .wasm beside each loader is read from disk and compiled
# before the run: Emscripten's asynchronous loader would take the fetch that Node has from version
# 18 on for a browser's and fetch the .wasm by its path, which fails.
set(NAMLST_HOST_JS ${PROJECT_SOURCE_DIR}/runtime/wasm/host.js)
set(namlst_on_node "$<NOT:$<BOOL:$<TARGET_PROPERTY:NAMLST_PAGE>>>")
set(namlst_node_options -sENVIRONMENT=node -sNODERAWFS=1 -sWASM_ASYNC_COMPILATION=0)
target_link_options(namlst_runtime INTERFACE --js-library=${NAMLST_HOST_JS} -sALLOW_MEMORY_GROWTH=1
                    "$<${namlst_on_node}:${namlst_node_options}>")
set_property(TARGET namlst_runtime APPEND PROPERTY INTERFACE_LINK_DEPENDS ${NAMLST_HOST_JS})

# The page, build/wasm/web/: the program linked again, to run in a browser's worker on a file held
# in memory, one fresh instance for each file. Its WebAssembly is inside its loader, so that the
# page loads nothing but its own few files and works opened from disk as well as served.
add_executable(namlst_page driver/main.cpp)
target_link_libraries(namlst_page PRIVATE namlst_driver)
set_target_properties(namlst_page PROPERTIES NAMLST_PAGE ON)
target_link_options(namlst_page PRIVATE -sENVIRONMENT=worker -sMODULARIZE=1
                    -sEXPORT_NAME=createNamlst -sSINGLE_FILE=1 -sEXIT_RUNTIME=1
                    -sEXPORTED_RUNTIME_METHODS=[FS,callMain])
set(NAMLST_WEB_DIR ${PROJECT_BINARY_DIR}/web)
configure_file(web/index.html ${NAMLST_WEB_DIR}/index.html @ONLY)
configure_file(web/core.js ${NAMLST_WEB_DIR}/core.js COPYONLY)
configure_file(web/page.js ${NAMLST_WEB_DIR}/page.js COPYONLY)
configure_file(web/page.css ${NAMLST_WEB_DIR}/page.css COPYONLY)
configure_file(LICENSE ${NAMLST_WEB_DIR}/LICENSE.txt COPYONLY)
add_custom_command(
  OUTPUT ${NAMLST_WEB_DIR}/namlst-worker.js
  COMMAND ${CMAKE_COMMAND} -DLOADER=$<TARGET_FILE:namlst_page>
          -DWORKER=${PROJECT_SOURCE_DIR}/web/worker.js -DOUT=${NAMLST_WEB_DIR}/namlst-worker.js
          -P ${PROJECT_SOURCE_DIR}/cmake/WebWorker.cmake
  DEPENDS namlst_page ${PROJECT_SOURCE_DIR}/web/worker.js
          ${PROJECT_SOURCE_DIR}/cmake/WebWorker.cmake
  COMMENT "Making the page's worker"
  VERBATIM)
add_custom_target(namlst_web ALL DEPENDS ${NAMLST_WEB_DIR}/namlst-worker.js)

# namlst.js is a command of its own: its first line has the system start it with Node, so that it
# can be the Node package's bin.
set(NAMLST_SHEBANG ${PROJECT_BINARY_DIR}/generated/shebang.js)
file(WRITE ${NAMLST_SHEBANG} "#!/usr/bin/env node\n")
target_link_options(namlst PRIVATE --extern-pre-js=${NAMLST_SHEBANG})

# The Node package's folder, build/wasm/npm/, which `npm pack ./build/wasm/npm` packs into
# namlst-VERSION.tgz: namlst.js with its .wasm beside it (its loader reads it from its own folder),
# the manual page, the README and the licence, and package.json, which names namlst.js as the
# command namlst and asks for nothing else.
set(NAMLST_NPM_DIR ${PROJECT_BINARY_DIR}/npm)
configure_file(node/package.json.in ${NAMLST_NPM_DIR}/package.json @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
set(npm_files $<TARGET_FILE:namlst> $<TARGET_FILE_DIR:namlst>/namlst.wasm
              ${PROJECT_BINARY_DIR}/man/namlst.1 ${PROJECT_SOURCE_DIR}/README.md
              ${PROJECT_SOURCE_DIR}/LICENSE)
add_custom_command(
  OUTPUT ${NAMLST_NPM_DIR}/namlst.js
  COMMAND ${CMAKE_COMMAND} -DDIR=${NAMLST_NPM_DIR} "-DFILES=${npm_files}"
          -P ${PROJECT_SOURCE_DIR}/cmake/NodePackage.cmake
  DEPENDS namlst ${PROJECT_BINARY_DIR}/man/namlst.1 ${PROJECT_SOURCE_DIR}/README.md
          ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/cmake/NodePackage.cmake
  COMMENT "Laying out the Node package"
  VERBATIM)
add_custom_target(namlst_npm ALL DEPENDS ${NAMLST_NPM_DIR}/namlst.js)

# cmake -DLOADER=namlst_page.js -DWORKER=web/worker.js -DOUT=web/namlst-worker.js -P WebWorker.cmake
#
# Makes the page's worker script: the program's loader (made by Emscripten, with the program's
# WebAssembly inside it) and the worker's own code, in one function, namlstWorker, whose text the
# page starts as a worker.
file(READ ${LOADER} loader)
file(READ ${WORKER} worker)
file(WRITE ${OUT}.new "// namlst's worker, made by the build from the program and web/worker.js.\n"
                      "function namlstWorker() {\n${loader}\n${worker}}\n")
file(RENAME ${OUT}.new ${OUT})

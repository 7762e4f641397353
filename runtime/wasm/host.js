// The JavaScript half of the wasm host (runtime/wasm/host.cpp), linked in with --js-library.
mergeInto(LibraryManager.library, {
  // Whether a standard handle is a character device, asked of Node: Emscripten's fstat finds a
  // file by its path, and under Node the standard handles are the process's own, which have none.
  // In the page they are files in memory, which fstat finds.
  namlst_node_is_device__deps: ['$FS'],
  namlst_node_is_device: function(fd) {
    var stream = FS.getStream(fd);
    if (!ENVIRONMENT_IS_NODE || !stream || stream.nfd === undefined) return 0;
    try {
      return require('fs').fstatSync(stream.nfd).isCharacterDevice() ? 1 : 0;
    } catch (e) {
      return 0;
    }
  },

  // Has a file opened by name be read where it stands rather than at a position: Node opens every
  // file as seekable, and a pipe, a FIFO or a device read at a position fails (ESPIPE).
  namlst_read_as_stream__deps: ['$FS'],
  namlst_read_as_stream: function(fd) {
    var stream = FS.getStream(fd);
    if (stream) stream.seekable = false;
  },

  // The code address that the caller of the calling routine returns to (__builtin_return_address),
  // which the default report of a fatal error shows. WebAssembly has no code addresses that a
  // program can read, but the engine's stack trace gives each frame's offset in the module's
  // binary (V8, and so Node and Chromium, and SpiderMonkey: "wasm-function[12]:0x1a2b"), which is
  // that frame's call. Emscripten's own version of this routine aborts unless every start parses
  // the whole binary for engines that give no such offset; here those give 0.
  emscripten_return_address__deps: [],
  emscripten_return_address: function(level) {
    var frames = new Error().stack.split('\n').filter(function(line) {
      return /\bwasm-function\[\d+\]/.test(line);
    });
    // frames[0] is the routine that asks, frames[1] its caller.
    var match = /\bwasm-function\[\d+\]:0x([0-9a-f]+)/i.exec(frames[level + 1] || '');
    return match ? parseInt(match[1], 16) : 0;
  },
});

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

  // Writes a block to a standard handle; returns the count written or minus Emscripten's error
  // number. In the page the worker keeps each handle's bytes itself (Module.namlstOutput[fd], see
  // web/worker.js), which costs a copy and no call through the file system; under Node a write to
  // one of the process's own handles is one fs.writeSync, made at once, as the C library's write
  // would make it through Emscripten's streams (which pass a handle that is not seekable no
  // position); anything else goes through those streams.
  //
  // A handle that another program left non-blocking (O_NONBLOCK: a Node parent leaves its own
  // pipes so, and a terminal or pipe may be shared) has no room while its reader pauses, and the
  // write fails with EAGAIN. It then waits as a blocking one would, as the other hosts' writes do:
  // Node has no call that waits for room, so the write is tried again after a pause, a longer one
  // each time, up to 50 ms (Atomics.wait, which sleeps the thread; no break reaches the program
  // here to end the wait).
  $namlstNodeFs: null,
  $namlstNodeFs__postset: "namlstNodeFs = ENVIRONMENT_IS_NODE ? require('fs') : null;",
  $namlstPause: null,
  $namlstPause__postset:
      "namlstPause = ENVIRONMENT_IS_NODE ? new Int32Array(new SharedArrayBuffer(4)) : null;",
  namlst_write__deps: ['$FS', '$ERRNO_CODES', '$namlstNodeFs', '$namlstPause'],
  namlst_write: function(fd, src, count) {
    var kept = Module['namlstOutput'];
    if (kept && kept[fd]) {
      kept[fd].Write(HEAPU8, src, count);
      return count;
    }
    try {
      var stream = FS.getStream(fd);
      if (!stream) return -ERRNO_CODES.EBADF;
      if (ENVIRONMENT_IS_NODE && stream.nfd !== undefined && !stream.seekable &&
          !(stream.flags & {{{ cDefine('O_APPEND') }}})) {
        for (var ms = 1;; ms = Math.min(ms * 2, 50)) {
          try {
            return namlstNodeFs.writeSync(stream.nfd, HEAPU8, src, count);
          } catch (e) {
            if (!e || e.code !== 'EAGAIN') throw e;
          }
          Atomics.wait(namlstPause, 0, 0, ms);
        }
      }
      return FS.write(stream, HEAP8, src, count);
    } catch (e) {
      if (e instanceof FS.ErrnoError) return -e.errno;
      if (e && e.code) return -(ERRNO_CODES[e.code] || ERRNO_CODES.EIO);  // Node's fs
      throw e;
    }
  },

  // A directory's names, for the name lookup (ListNames in runtime/wasm/host.cpp): namlst_dir_open
  // lists the directory at path (a C string) and returns the count of its names, or -1 when it
  // can't be listed; namlst_dir_name copies the i-th of them into buf, with a terminating null, and
  // returns its length in bytes, or -1 when it needs size bytes or more.
  $namlstDir: null,
  namlst_dir_open__deps: ['$FS', '$namlstDir'],
  namlst_dir_open: function(path) {
    try {
      namlstDir = FS.readdir(UTF8ToString(path));
      return namlstDir.length;
    } catch (e) {
      namlstDir = null;
      return -1;
    }
  },
  namlst_dir_name__deps: ['$namlstDir'],
  namlst_dir_name: function(i, buf, size) {
    var name = namlstDir[i];
    if (lengthBytesUTF8(name) >= size) return -1;
    return stringToUTF8(name, buf, size);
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

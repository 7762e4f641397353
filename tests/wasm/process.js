// The JavaScript half of the wasm build's process runner (tests/wasm/process.cpp), linked into the
// tests with --js-library: Node's child_process runs the program.
mergeInto(LibraryManager.library, {
  // Runs exe with argv[0..argc), from cwd (empty: the test's), with standard input /dev/null and
  // standard output and error on the files named (empty: pipes; errPath opened for reading alone
  // when errReadOnly), killed with SIGKILL after timeoutMs; with asNobody, when the test runs as
  // root, as the unprivileged user 65534. A program built as JavaScript runs under this Node. What
  // it left is kept for namlst_result_*: 0 its standard output, 1 its standard error, 2 its exit
  // status (or -1), 3 the signal that ended it (or 0).
  namlst_spawn: function(exe, argv, argc, cwd, outPath, errPath, errReadOnly, timeoutMs,
                         asNobody) {
    var fs = require('fs');
    var file = UTF8ToString(exe);
    var args = [];
    for (var i = 0; i < argc; i++) args.push(UTF8ToString(HEAP32[(argv >> 2) + i]));
    if (file.slice(-3) === '.js') {
      args = [file].concat(args);
      file = process.execPath;
    }
    var opened = [];
    function handle(path, flags) {
      if (!path) return 'pipe';
      var fd = fs.openSync(path, flags);
      opened.push(fd);
      return fd;
    }
    var out = handle(UTF8ToString(outPath), 'w');
    var err = handle(UTF8ToString(errPath), errReadOnly ? 'r' : 'w');
    var how = {
      cwd: UTF8ToString(cwd) || process.cwd(),
      stdio: ['ignore', out, err],
      timeout: timeoutMs,
      killSignal: 'SIGKILL',
      maxBuffer: 1 << 30,
    };
    if (asNobody && process.getuid() === 0) {
      how.uid = 65534;
      how.gid = 65534;
    }
    var r = require('child_process').spawnSync(file, args, how);
    opened.forEach(function(fd) { fs.closeSync(fd); });
    if (r.error && r.error.code !== 'ETIMEDOUT') throw r.error;
    var none = new Uint8Array(0);
    Module.namlstResult = [
      r.stdout || none, r.stderr || none, r.status === null ? -1 : r.status,
      r.signal ? require('os').constants.signals[r.signal] : 0
    ];
  },
  namlst_result_int: function(which) {
    return Module.namlstResult[which];
  },
  namlst_result_length: function(which) {
    return Module.namlstResult[which].length;
  },
  namlst_result_copy: function(which, dst) {
    HEAPU8.set(Module.namlstResult[which], dst);
  },

  // Whether the test runs as root, which Emscripten's own geteuid() always says.
  namlst_is_root: function() {
    return process.getuid() === 0 ? 1 : 0;
  },

  // The Node that runs the test, and its path's length.
  namlst_node_length: function() {
    return lengthBytesUTF8(process.execPath);
  },
  namlst_node_path: function(dst, size) {
    stringToUTF8(process.execPath, dst, size);
  },
});

// The page's worker: runs namlst on one file, in a fresh instance of the program, and hands back
// what it wrote and its exit status. The build puts this after the program's own loader
// (createNamlst, made by Emscripten) inside one function, namlst-worker.js's namlstWorker, whose
// text the page starts as a worker, after the text of namlstCore (web/core.js), which makes the
// line index here as the page reads it: so the worker needs nothing fetched, served or opened from
// disk.
//
// In: {name, file, fault}: the file's name, the File itself (read here, not by the page), and
// the test's seam (see Planted). Out, once: {status, out, err, saved, failure, unread, ms}: the
// exit status; standard output and error, each an Output's chunks with its line index (namlstCore's
// Lines); saved, standard output as a Blob for the page's Save; failure, a message when something
// went wrong, with status, out, err and saved only when the program had finished, and unread when
// the file could not be read; ms, how long the steps took (bench/page.py shows them). Nothing is
// decoded here: the page decodes the lines it shows.

// The page's test makes this worker throw through its address (?fault=run or ?fault=exit), so
// that a fault here is seen to end the file's run with a message: "run" while the program runs,
// before it has written its listing, and "exit" once the listing is whole.
var core = namlstCore();

function Planted(fault, where) {
  if (fault === where) throw new Error('the fault that the test planted (' + where + ')');
}

// Standard output or error as the program writes it, in chunks of kChunk bytes that go to the
// page as they are: no chunk is copied into a larger one as the output grows, and there is no one
// block of the whole size to be found. Byte p is chunks[p / kChunk] at p % kChunk.
var kChunk = 1 << 20;

function Output(fault) {
  this.chunks = [];
  this.size = 0;
  this.fault = fault;
}

// Called by the program's writes (runtime/wasm/host.js), in blocks of up to 128 bytes.
Output.prototype.Write = function(heap, src, count) {
  Planted(this.fault, 'run');
  while (count > 0) {
    var at = this.size - (this.chunks.length - 1) * kChunk;
    if (at === kChunk) {
      this.chunks.push(new Uint8Array(kChunk));
      at = 0;
    }
    var chunk = this.chunks[this.chunks.length - 1];
    var n = Math.min(count, kChunk - at);
    chunk.set(heap.subarray(src, src + n), at);
    src += n;
    count -= n;
    this.size += n;
  }
};

// What goes to the page: the chunks (the last cut to what was written), which the line index
// (namlstCore's Lines) is made for once the program has exited.
Output.prototype.Handed = function() {
  var self = this;
  var chunks = this.chunks.map(function(c, k) {
    return k < self.chunks.length - 1 ? c : c.subarray(0, self.size - k * kChunk);
  });
  return {chunks: chunks, chunk: kChunk, size: this.size, index: null};
};

function Buffers(output) {
  var list = output.chunks.map(function(c) { return c.buffer; });
  if (output.index) list.push(output.index.starts.buffer);
  return list;
}

function Run(data) {
  var name = data.name;
  var out = new Output(data.fault);
  var err = new Output(data.fault);
  var done = false;
  var t = [performance.now()];
  function Finish(message) {
    if (done) return;
    done = true;
    t.push(performance.now());
    // From the message to the file read, the program started, its exit, and the result ready.
    message.ms = {read: t[1] - t[0], start: t[2] - t[1], run: t[3] - t[2], ready: t[4] - t[3]};
    var transfer = message.out ? Buffers(message.out).concat(Buffers(message.err)) : [];
    postMessage(message, transfer);
  }
  self.onerror = function(e) {
    Finish({failure: 'The program stopped: ' + (e.message || e)});
  };
  self.onunhandledrejection = function(e) {
    Finish({failure: 'The program stopped: ' + e.reason});
  };

  function Start(bytes) {
    // The program is run here, not by the loader as it starts: an exception thrown in the run (or
    // in onExit) then comes to this catch, where the loader's own start would swallow it.
    createNamlst({
      noInitialRun: true,
      // The page keeps standard output and error: runtime/wasm/host.js hands each write to them.
      namlstOutput: {1: out, 2: err},
      // The file in a folder of its own, which is the program's working directory, as when namlst
      // NAME is run in the file's folder. Standard output and error are files elsewhere, as a
      // shell redirection gives them, so that the program writes them as it writes files (in
      // 128-byte blocks); their bytes go to namlstOutput, and the files stay empty.
      preRun: [function(module) {
        var FS = module.FS;
        FS.mkdir('/work');
        FS.writeFile('/work/' + name, new Uint8Array(bytes), {canOwn: true});
        bytes = null;
        FS.chdir('/work');
        FS.init();
        FS.close(FS.streams[1]);
        FS.open('/tmp/stdout', 'w');
        FS.close(FS.streams[2]);
        FS.open('/tmp/stderr', 'w');
      }],
      onExit: function(status) {
        t.push(performance.now());
        // The bytes are whole from here on: whatever fails now, the page can still save them.
        var message = {status: status, out: out.Handed(), err: err.Handed()};
        message.saved = new Blob(message.out.chunks, {type: 'application/octet-stream'});
        try {
          Planted(data.fault, 'exit');
          message.out.index = core.Lines(message.out);
          message.err.index = core.Lines(message.err);
        } catch (e) {
          message.failure = 'The listing could not be prepared for the screen: ' + e;
          message.out.index = message.err.index = null;
        }
        Finish(message);
      },
      onAbort: function(what) {
        Finish({failure: 'The program stopped: ' + what});
      },
      print: function() {},
      printErr: function() {},
    }).then(function(module) {
      t.push(performance.now());
      try {
        module.callMain([name]);
      } catch (e) {
        Finish({failure: 'The program did not finish: ' + e});
      }
      Finish({failure: 'The program ended without an exit status.'});
    }).catch(function(e) {
      Finish({failure: 'The program could not be started: ' + e});
    });
  }

  data.file.arrayBuffer().then(function(bytes) {
    t.push(performance.now());
    try {
      Start(bytes);
    } catch (e) {
      Finish({failure: 'The program did not finish: ' + e});
    }
  }, function(e) {
    Finish({failure: 'The file could not be read: ' + e, unread: true});
  });
}

onmessage = function(event) {
  Run(event.data);
};

// The page's worker: runs namlst on one file, in a fresh instance of the program, and hands back
// what it wrote and its exit status. The build puts this after the program's own loader
// (createNamlst, made by Emscripten) inside one function, namlst-worker.js's namlstWorker, whose
// text the page starts as a worker: so the page needs nothing fetched, served or opened from disk.
//
// In: {name, bytes}: the file's name and contents. Out: {status, out, err, shown, shownErr}: the
// exit status, standard output and standard error as bytes, and both as text for the screen; or
// {failure} when the program could not be run to its end.

// Standard output as text: CR LF ends a line; UTF-8 where the bytes are UTF-8 (a file name as the
// browser gives it), else the DOS code page 437, in which the names of DOS-era files are written.
var kCp437High =
    'ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐' +
    '└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0';

function Cp437(bytes) {
  var s = '';
  for (var i = 0; i < bytes.length; i += 8192) {
    var part = [];
    var end = Math.min(bytes.length, i + 8192);
    for (var k = i; k < end; k++) {
      var b = bytes[k];
      part.push(b < 128 ? String.fromCharCode(b) : kCp437High[b - 128]);
    }
    s += part.join('');
  }
  return s;
}

function AsText(bytes) {
  var text;
  try {
    text = new TextDecoder('utf-8', {fatal: true}).decode(bytes);
  } catch (e) {
    // Line by line: the heading may be UTF-8 and the names in the DOS code page.
    var lines = [];
    var utf8 = new TextDecoder('utf-8', {fatal: true});
    for (var at = 0; at < bytes.length;) {
      var nl = bytes.indexOf(10, at);
      var end = nl < 0 ? bytes.length : nl + 1;
      var line = bytes.subarray(at, end);
      try {
        lines.push(utf8.decode(line));
      } catch (e2) {
        lines.push(Cp437(line));
      }
      at = end;
    }
    text = lines.join('');
  }
  return text.replace(/\r\n/g, '\n');
}

onmessage = function(event) {
  var name = event.data.name;
  var bytes = new Uint8Array(event.data.bytes);
  var FS = null;
  var done = false;
  function Finish(message, transfer) {
    if (done) return;
    done = true;
    postMessage(message, transfer || []);
  }
  createNamlst({
    arguments: [name],
    // The file in a folder of its own, which is the program's working directory, as when namlst
    // NAME is run in the file's folder; standard output and error on files elsewhere, as a shell
    // redirection gives them.
    preRun: [function(module) {
      FS = module.FS;
      FS.mkdir('/work');
      FS.writeFile('/work/' + name, bytes);
      bytes = null;
      FS.chdir('/work');
      FS.init();
      FS.close(FS.streams[1]);
      FS.open('/tmp/stdout', 'w');
      FS.close(FS.streams[2]);
      FS.open('/tmp/stderr', 'w');
    }],
    onExit: function(status) {
      var out = FS.readFile('/tmp/stdout');
      var err = FS.readFile('/tmp/stderr');
      Finish({status: status, out: out, err: err, shown: AsText(out), shownErr: AsText(err)},
             [out.buffer, err.buffer]);
    },
    onAbort: function(what) {
      Finish({failure: 'The program stopped: ' + what});
    },
    print: function() {},
    printErr: function() {},
  }).catch(function(e) {
    Finish({failure: 'The program did not finish: ' + e});
  });
};

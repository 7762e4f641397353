// The page's logic that needs no page: the lines of an output and their index, their text, the
// find, and the plain words for what a run did. namlstCore() returns it. The page loads this file
// as a script; the worker gets the function's own text ahead of its own (page.js makes the worker
// from both), so that the page still needs nothing fetched; tests/wasm/page_core_test.js runs it
// under Node.
//
// An output is standard output or error as the worker keeps it: {chunks, chunk, size, index},
// byte p being chunks[floor(p / chunk)][p % chunk]; index is what Lines gives for it.
function namlstCore() {
  'use strict';

  // ---- The lines of an output -------------------------------------------------------------------

  // Where each line starts (starts[0 .. lines - 1], a line ending after its LF; the last ends at
  // end), the lines that are entries of the listing (they begin with two blanks: the heading's
  // lines begin with ';', a kind's marker with '%'), and the longest line in bytes. A listing with
  // more lines than the browser will give the index room for is indexed as far as it can be: whole
  // is then false, and end is where the first line left out starts.
  function Lines(output) {
    var chunks = output.chunks;
    var size = output.size;
    var starts = new Float64Array(1024);
    var lines = 0;
    var entries = 0;
    var widest = 0;
    var whole = true;
    var end = size;
    for (var s = 0; s < size;) {
      if (lines === starts.length) {
        try {
          var more = new Float64Array(starts.length * 2);
          more.set(starts);
          starts = more;
        } catch (e) {
          whole = false;
          end = s;
          break;
        }
      }
      starts[lines++] = s;
      var k = Math.floor(s / output.chunk);
      var chunk = chunks[k];
      var at = s - k * output.chunk;
      var blank = at + 1 < chunk.length ? chunk[at] === 32 && chunk[at + 1] === 32 :
          s + 1 < size && ByteAt(output, s) === 32 && ByteAt(output, s + 1) === 32;
      if (blank) entries++;
      // The next line starts after the next LF, which may lie in a later chunk.
      var p = chunk.indexOf(10, at);
      while (p === -1 && ++k < chunks.length) {
        chunk = chunks[k];
        p = chunk.indexOf(10);
      }
      var next = p === -1 ? size : Math.min(size, k * output.chunk + p + 1);
      if (next - s > widest) widest = next - s;
      s = next;
    }
    return {starts: starts, lines: lines, end: end, entries: entries, widest: widest, whole: whole};
  }

  function ByteAt(output, p) {
    var k = Math.floor(p / output.chunk);
    return output.chunks[k][p - k * output.chunk];
  }

  // Bytes [from, to) of an output; a copy only where they lie in more than one chunk.
  function Bytes(output, from, to) {
    var k = Math.floor(from / output.chunk);
    var at = from - k * output.chunk;
    if (at + (to - from) <= output.chunks[k].length) {
      return output.chunks[k].subarray(at, at + (to - from));
    }
    var bytes = new Uint8Array(to - from);
    for (var n = 0; n < bytes.length; k++, at = 0) {
      var chunk = output.chunks[k];
      var part = chunk.subarray(at, Math.min(chunk.length, at + bytes.length - n));
      bytes.set(part, n);
      n += part.length;
    }
    return bytes;
  }

  // The line that holds byte p.
  function LineOf(index, p) {
    var lo = 0;
    var hi = index.lines - 1;
    while (lo < hi) {
      var mid = Math.ceil((lo + hi) / 2);
      if (index.starts[mid] <= p) lo = mid; else hi = mid - 1;
    }
    return lo;
  }

  // ---- Their text ------------------------------------------------------------------------------

  // A line is shown as UTF-8 where it is UTF-8 (a file name as the browser gives it), else in the
  // DOS code page 437, in which the names of DOS-era files are written.
  var kCp437High =
      'ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐' +
      '└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0';
  var utf8 = new TextDecoder('utf-8', {fatal: true});

  function Cp437(bytes) {
    var s = '';
    for (var i = 0; i < bytes.length; i++) {
      var b = bytes[i];
      s += b < 128 ? String.fromCharCode(b) : kCp437High[b - 128];
    }
    return s;
  }

  // Whether the bytes are UTF-8 with a character beyond ASCII: only such text can hold a letter
  // written right to left or a control of the direction (ASCII and code page 437 have none).
  function Utf8Beyond(bytes) {
    for (var i = 0; i < bytes.length; i++) {
      if (bytes[i] >= 128) {
        try {
          utf8.decode(bytes);
          return true;
        } catch (e) {
          return false;
        }
      }
    }
    return false;
  }

  function Decode(bytes) {
    try {
      return utf8.decode(bytes);
    } catch (e) {
      return Cp437(bytes);
    }
  }

  // Line i as pieces of text whose join is the line, its line end kept as LF (CR LF and LF become
  // LF): one piece, or, for an entry whose name holds text beyond ASCII, the lead, the name, the
  // padding with the bar, the name again and the line end, so that each name can be shown in a
  // direction of its own (the pieces at odd places are the names).
  function LinePieces(output, i) {
    var index = output.index;
    var end = i + 1 < index.lines ? index.starts[i + 1] : index.end;
    var bytes = Bytes(output, index.starts[i], end);
    var n = bytes.length;
    var lf = n > 0 && bytes[n - 1] === 10;
    if (lf) n -= n > 1 && bytes[n - 2] === 13 ? 2 : 1;
    bytes = bytes.subarray(0, n);
    var names = Utf8Beyond(bytes) ? EntryName(bytes) : 0;
    if (names === 0) return [Decode(bytes) + (lf ? '\n' : '')];
    var bar = 2 + Math.max(names, 25);
    function Piece(from, to) { return utf8.decode(bytes.subarray(from, to)); }
    return ['  ', Piece(2, 2 + names), Piece(2 + names, bar + 3), Piece(bar + 3), lf ? '\n' : ''];
  }

  // The length of the name of an entry line (two blanks, the name padded with blanks to 25 bytes,
  // ' | ', the name again), or 0 when the bytes are no such line.
  function EntryName(bytes) {
    var m = bytes.length - 2;
    var n = m <= 53 ? m - 28 : (m - 3) / 2;
    if (bytes[0] !== 32 || bytes[1] !== 32 || n < 1 || n !== Math.floor(n)) return 0;
    var bar = 2 + Math.max(n, 25);
    for (var p = 2 + n; p < bar; p++) {
      if (bytes[p] !== 32) return 0;
    }
    if (bytes[bar] !== 32 || bytes[bar + 1] !== 124 || bytes[bar + 2] !== 32) return 0;
    for (var q = 0; q < n; q++) {
      if (bytes[2 + q] !== bytes[bar + 3 + q]) return 0;
    }
    return n;
  }

  function LineText(output, i) {
    return LinePieces(output, i).join('');
  }

  // The first lines of a short output (a message) as one text.
  function Text(output, most) {
    var lines = [];
    for (var i = 0; i < Math.min(output.index.lines, most); i++) lines.push(LineText(output, i));
    if (output.index.lines > most) lines.push('\u2026');
    return lines.join('');
  }

  // A message as pieces whose join is the message: on each line what lies between the first quote
  // after a blank and the last quote (the file's name, in the program's messages) is a piece of its
  // own, at an odd place, to be shown in a direction of its own.
  function QuotedPieces(text) {
    var pieces = [''];
    for (var from = 0; from < text.length;) {
      var lf = text.indexOf('\n', from);
      var to = lf < 0 ? text.length : lf + 1;
      var open = text.indexOf(' \'', from) + 1;
      var close = text.lastIndexOf('\'', to - 1);
      if (open > 0 && close > open + 1) {
        pieces[pieces.length - 1] += text.slice(from, open + 1);
        pieces.push(text.slice(open + 1, close), text.slice(close, to));
      } else {
        pieces[pieces.length - 1] += text.slice(from, to);
      }
      from = to;
    }
    return pieces;
  }

  // ---- Finding a name --------------------------------------------------------------------------

  // A name is found as the listing sorts names, without regard to the case of a-z, spelled in UTF-8
  // or, where it has characters beyond ASCII that code page 437 has, in that code page.
  var kFold = new Uint8Array(256);
  for (var b = 0; b < 256; b++) kFold[b] = b >= 65 && b <= 90 ? b + 32 : b;

  // The byte strings that the query may be in the output, each folded.
  function Needles(query) {
    var needles = [new TextEncoder().encode(query)];
    var cp437 = [];
    for (var i = 0; i < query.length; i++) {
      var c = query.charCodeAt(i);
      var high = kCp437High.indexOf(query[i]);
      if (c < 128) {
        cp437.push(c);
      } else if (high >= 0) {
        cp437.push(128 + high);
      } else {
        cp437 = null;
        break;
      }
    }
    if (cp437 && cp437.length !== needles[0].length) needles.push(new Uint8Array(cp437));
    return needles.map(function(n) { return n.map(function(x) { return kFold[x]; }); });
  }

  // Looks for a match that starts in the chunk that holds byte at, from at on (not past the index's
  // end), and adds each line that holds one to lines, once, in order. Returns where the search goes
  // on: the next chunk's start, or the start of the line after the last match, which may lie past
  // it. A search is so cut into steps of one chunk, between which the page stays responsive.
  function Scan(output, needles, at, lines) {
    var index = output.index;
    var end = index.end;
    var k = Math.floor(at / output.chunk);
    var chunk = output.chunks[k];
    var base = k * output.chunk;
    var stop = Math.min(end, base + chunk.length);
    function Matches(needle, p) {
      if (p + needle.length > end) return false;
      for (var i = 1; i < needle.length; i++) {
        if (kFold[ByteAt(output, p + i)] !== needle[i]) return false;
      }
      return true;
    }
    for (var p = at; p < stop; p++) {
      var c = kFold[chunk[p - base]];
      for (var n = 0; n < needles.length; n++) {
        if (c === needles[n][0] && Matches(needles[n], p)) {
          var line = LineOf(index, p);
          lines.push(line);
          // On from the next line (and past p whatever the index says, so that it ends).
          p = Math.max(p, (line + 1 < index.lines ? index.starts[line + 1] : end) - 1);
          break;
        }
      }
    }
    return Math.max(p, stop);
  }

  // Of the lines found (in order), the place of the one to show: going on (step 1), the first at or
  // after line from, else the first; going back (step -1), the last at or before it, else the last.
  function Nearest(found, from, step) {
    var lo = 0;
    var hi = found.length;  // the first place whose line is past from
    while (lo < hi) {
      var mid = (lo + hi) >> 1;
      if (found[mid] <= from) lo = mid + 1; else hi = mid;
    }
    if (step > 0) return lo > 0 && found[lo - 1] === from ? lo - 1 : lo % found.length;
    return (lo - 1 + found.length) % found.length;
  }

  // What the find says: which match is shown, of how many, and its line.
  function FoundWords(shown, count, line, lines) {
    return Num(shown + 1) + ' of ' + Num(count) + ', on line ' + Num(line + 1) + ' of ' +
        Num(lines);
  }

  // ---- The plain words -------------------------------------------------------------------------

  function Num(n) {
    return n.toLocaleString('en-US');
  }

  function Count(n, one, many) {
    return Num(n) + ' ' + (n === 1 ? one : many);
  }

  function ListingName(name) {
    return name.replace(/\.[^.]*$/, '') + '.LST';
  }

  // What a run of the program did, in plain words: {words}, with help, a line on what to do, when
  // there is something, and brief, the words for the summary of many files, where the count of
  // names stands beside them.
  function Outcome(status, errText, name, entries) {
    var said = {words: '', help: '', brief: ''};
    if (status === 0) {
      said.words = 'Listed: ' + Count(entries, 'name', 'names');
      said.brief = 'Listed';
      return said;
    }
    if (status === 1 && /is not an object file/.test(errText)) {
      said.words = 'Not an object file';
      said.help = 'Its bytes are not all whole records of an object file. Common causes: bytes ' +
          'after the module\u2019s end, such as the Ctrl-Z or zeros with which a DOS copy or a ' +
          'modem transfer pads a file; or a library (.LIB) rather than an object file.';
    } else if (status === 1 && /Can't find/.test(errText)) {
      said.words = 'The program could not find the file by its name';
      if (name.indexOf('.') < 0) {
        said.help = 'A name without an extension is looked for with .OBJ added: rename the file ' +
            'to end in .obj (' + name + '.obj) and choose it again.';
      }
    } else if (status === 1) {
      said.words = 'Not listed';
    } else if (status === 201) {
      said.words = 'A record too large for the program';
    } else if (status === 203) {
      said.words = 'Out of memory';
    } else {
      said.words = 'Read or write error ' + ('00' + status).slice(-3);
    }
    said.brief = said.words;
    return said;
  }

  // The summary's heading: the files, and how many have been listed, not listed and are still to
  // come.
  function Tally(files, listed, notListed) {
    var parts = [];
    if (listed > 0) parts.push(Num(listed) + ' listed');
    if (notListed > 0) parts.push(Num(notListed) + ' not listed');
    if (files > listed + notListed) parts.push(Num(files - listed - notListed) + ' to go');
    return Count(files, 'file', 'files') + ': ' + parts.join(', ');
  }

  return {
    Lines: Lines,
    LineOf: LineOf,
    Cp437: Cp437,
    LinePieces: LinePieces,
    LineText: LineText,
    Text: Text,
    QuotedPieces: QuotedPieces,
    Fold: kFold,
    Needles: Needles,
    Scan: Scan,
    Nearest: Nearest,
    FoundWords: FoundWords,
    Count: Count,
    ListingName: ListingName,
    Outcome: Outcome,
    Tally: Tally,
  };
}

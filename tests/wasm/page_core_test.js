// The page's logic (web/core.js) under Node, as tables: the fold of every letter, the high bytes
// of code page 437, a find on each line of the sample's listing with its output cut into chunks of
// every size from one byte up, the line index when the browser gives it no more room, the pieces
// of a line for its directions, and each status's plain words.
//
//   node tests/wasm/page_core_test.js web/core.js SOURCE_DIR
//
// It loads the file as the page does, as a script, and takes namlstCore from it.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const test = require('node:test');
const vm = require('node:vm');

const [corePath, sourceDir] = process.argv.slice(2);
vm.runInThisContext(fs.readFileSync(corePath, 'utf8'), {filename: corePath});
const core = namlstCore();  // eslint-disable-line no-undef

const sample = fs.readFileSync(path.join(sourceDir, 'examples', 'hello.lst'));

// An output as the worker hands it to the page: the bytes in chunks of chunk bytes, indexed.
function Output(bytes, chunk = 1 << 20) {
  const chunks = [];
  for (let p = 0; p < bytes.length; p += chunk) chunks.push(bytes.subarray(p, p + chunk));
  const output = {chunks, chunk, size: bytes.length, index: null};
  output.index = core.Lines(output);
  return output;
}

function Latin1(text) {
  return Buffer.from(text, 'latin1');
}

// The lines that a find of query marks, found a chunk at a time as the page looks.
function Found(output, query) {
  const needles = core.Needles(query);
  const lines = [];
  for (let at = 0; at < output.index.end;) at = core.Scan(output, needles, at, lines);
  return lines;
}

// The sample's lines, as a reader of the file splits them.
const sampleLines = sample.toString('latin1').split('\r\n').slice(0, -1);

test('every letter of a-z and A-Z is found in either case, and no other byte is folded', () => {
  const letters = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ';
  for (let b = 0; b < 256; b++) {
    const folded = b >= 0x41 && b <= 0x5a ? b + 0x20 : b;
    assert.equal(core.Fold[b], folded, 'byte 0x' + b.toString(16));
  }
  const upper = Output(Latin1(letters.split('').join('\r\n') + '\r\n'));
  const lower = Output(Latin1(letters.toLowerCase().split('').join('\n') + '\n'));
  letters.split('').forEach((letter, i) => {
    assert.deepEqual(Found(upper, letter.toLowerCase()), [i], letter.toLowerCase() + ' in A-Z');
    assert.deepEqual(Found(lower, letter), [i], letter + ' in a-z');
  });
  // Beyond ASCII no case is folded, as the listing sorts: É (0x90) is not é (0x82).
  assert.deepEqual(Found(Output(Latin1('  caf\x82\r\n')), 'CAF\u00c9'), []);
});

// Code page 437's characters for 0x80 to 0xFF, as Unicode's mapping of the code page gives them.
const kCp437 = [
  0x00c7, 0x00fc, 0x00e9, 0x00e2, 0x00e4, 0x00e0, 0x00e5, 0x00e7,
  0x00ea, 0x00eb, 0x00e8, 0x00ef, 0x00ee, 0x00ec, 0x00c4, 0x00c5,
  0x00c9, 0x00e6, 0x00c6, 0x00f4, 0x00f6, 0x00f2, 0x00fb, 0x00f9,
  0x00ff, 0x00d6, 0x00dc, 0x00a2, 0x00a3, 0x00a5, 0x20a7, 0x0192,
  0x00e1, 0x00ed, 0x00f3, 0x00fa, 0x00f1, 0x00d1, 0x00aa, 0x00ba,
  0x00bf, 0x2310, 0x00ac, 0x00bd, 0x00bc, 0x00a1, 0x00ab, 0x00bb,
  0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
  0x2555, 0x2563, 0x2551, 0x2557, 0x255d, 0x255c, 0x255b, 0x2510,
  0x2514, 0x2534, 0x252c, 0x251c, 0x2500, 0x253c, 0x255e, 0x255f,
  0x255a, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256c, 0x2567,
  0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256b,
  0x256a, 0x2518, 0x250c, 0x2588, 0x2584, 0x258c, 0x2590, 0x2580,
  0x03b1, 0x00df, 0x0393, 0x03c0, 0x03a3, 0x03c3, 0x00b5, 0x03c4,
  0x03a6, 0x0398, 0x03a9, 0x03b4, 0x221e, 0x03c6, 0x03b5, 0x2229,
  0x2261, 0x00b1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00f7, 0x2248,
  0x00b0, 0x2219, 0x00b7, 0x221a, 0x207f, 0x00b2, 0x25a0, 0x00a0,
];

test('each high byte of code page 437 is shown as its character and found by it', () => {
  kCp437.forEach((code, k) => {
    const b = 0x80 + k;
    const c = String.fromCodePoint(code);
    const name = 'b=0x' + b.toString(16);
    assert.equal(core.Cp437(Uint8Array.of(b)), c, name);
    // A name of that byte, which is no UTF-8: the line is read in the code page, and found by the
    // character typed; the bytes of its UTF-8 are not in the line.
    const output =
        Output(Buffer.concat([Latin1('%PUBDEF%\r\n  x'), Uint8Array.of(b), Latin1('y\r\n')]));
    assert.equal(core.LineText(output, 1), '  x' + c + 'y\n', name);
    assert.deepEqual(Found(output, 'X' + c + 'Y'), [1], name);
    assert.deepEqual(Found(output, c), [1], name);
  });
  // A line that is UTF-8 is read and found as UTF-8, beside one in the code page.
  const both = Output(Buffer.from('  caf\u00e9\r\n; NA\u00cfVE.OBJ caf\u00e9\r\n'));
  assert.equal(core.LineText(both, 1), '; NA\u00cfVE.OBJ caf\u00e9\n');
  assert.deepEqual(Found(both, 'caf\u00e9'), [0, 1]);
  // A character that the code page does not have is looked for in UTF-8 alone.
  assert.deepEqual(Found(Output(Buffer.from('  \u20ac1\n  \x801\n', 'latin1')), '\u20ac'), []);
  assert.deepEqual(Found(Output(Buffer.from('  \u20ac1\n')), '\u20ac1'), [0]);
});

// Chunk sizes that cut the sample's lines at every place: in a name, between CR and LF, just
// before a line's first byte; and the worker's own.
const kChunks = Array.from({length: 64}, (_, i) => i + 1).concat([sample.length - 1, 1 << 20]);

test('the sample\'s line index and lines, whatever chunks cut them', () => {
  const starts = [0];
  sampleLines.forEach(line => starts.push(starts[starts.length - 1] + line.length + 2));
  starts.pop();
  for (const chunk of kChunks) {
    const output = Output(sample, chunk);
    const index = output.index;
    const name = 'chunk ' + chunk;
    assert.deepEqual(Array.from(index.starts.subarray(0, index.lines)), starts, name);
    assert.deepEqual([index.lines, index.end, index.entries, index.whole],
                     [sampleLines.length, sample.length, 9, true], name);
    assert.equal(index.widest, sampleLines[15].length + 2);
    sampleLines.forEach((line, i) => {
      assert.equal(core.LineText(output, i), line + '\n', name + ', line ' + i);
      assert.equal(core.LineOf(index, starts[i]), i, name + ', line ' + i);
      assert.equal(core.LineOf(index, starts[i] + line.length + 1), i, name + ', LF of line ' + i);
    });
  }
  // One line cut by two chunks: "_message_text_for_the_user" across them.
  const at = sample.indexOf('_message_text');
  const cut = Output(sample, at + 8);
  assert.equal(cut.chunks[0].length, at + 8);
  assert.equal(core.LineText(cut, 15), sampleLines[15] + '\n');
  assert.deepEqual(Found(cut, '_MESSAGE_TEXT_FOR'), [15]);
});

test('a find marks each line of the sample that holds the query, once, whatever the chunks', () => {
  // Each line's own text, in both cases; and a few, with the lines that hold them.
  const rows = sampleLines.map(line => line.trim()).concat(
      sampleLines.map(line => line.trim().toUpperCase()));
  const named = [
    ['%PUBDEF%', [13]], ['%THEADR%', [3]], [';', [0, 1, 2]], ['symbol listing for', [1]],
    ['hello', [1, 4]], ['DATA', [8, 9]], ['_main', [14]], ['T_FOR_THE_US', [15]],
    ['no such name', []], ['|', [4, 6, 7, 8, 9, 10, 12, 14, 15]],
  ];
  for (const chunk of kChunks) {
    const output = Output(sample, chunk);
    for (const query of rows) {
      const holds = sampleLines.map((line, i) => line.toLowerCase().includes(query.toLowerCase()) ?
          i : -1).filter(i => i >= 0);
      assert.deepEqual(Found(output, query), holds, 'chunk ' + chunk + ': ' + query);
    }
    for (const [query, lines] of named) {
      assert.deepEqual(Found(output, query), lines, 'chunk ' + chunk + ': ' + query);
    }
  }
  // A listing whose last line has no line end, found to its last byte.
  assert.deepEqual(Found(Output(Latin1('%EXTDEF%\n  ab'), 3), 'AB'), [1]);
  assert.equal(core.LineText(Output(Latin1('%EXTDEF%\n  ab'), 3), 1), '  ab');
});

test('a listing longer than the index may grow is shown and found as far as it is indexed', () => {
  const lines = Array.from({length: 3000}, (_, i) => '  n' + i + '\r\n').join('');
  const Real = Float64Array;
  globalThis.Float64Array = function(n) {
    if (n > 2048) throw new RangeError('Array buffer allocation failed');
    return new Real(n);
  };
  let output;
  try {
    output = Output(Latin1(lines), 1000);
  } finally {
    globalThis.Float64Array = Real;
  }
  const index = output.index;
  assert.deepEqual([index.lines, index.whole, index.entries], [2048, false, 2048]);
  assert.equal(index.end, lines.indexOf('  n2048\r\n'));
  assert.equal(core.LineText(output, 2047), '  n2047\n');
  assert.deepEqual(Found(output, 'n2047'), [2047]);
  assert.deepEqual(Found(output, 'n2048'), []);
});

test('the pieces of a line: each name beyond ASCII on its own, the rest as it stands', () => {
  const rtl = '\u202eabc';  // a right-to-left override that its name does not close
  const long = '\u05e9\u05dc\u05d5\u05dd'.repeat(4);  // 32 bytes of UTF-8: past the padding
  const rows = [
    // [line, pieces]
    ['  ' + rtl + ' '.repeat(19) + ' | ' + rtl + '\r\n',
     ['  ', rtl, ' '.repeat(19) + ' | ', rtl, '\n']],
    ['  ' + long + ' | ' + long + '\n', ['  ', long, ' | ', long, '\n']],
    ['  \u00e9 | \u00e9' + ' '.repeat(18) + ' | \u00e9 | \u00e9', ['  ', '\u00e9 | \u00e9',
      ' '.repeat(18) + ' | ', '\u00e9 | \u00e9', '']],  // 7 bytes of name, with no line end
    ['  _main' + ' '.repeat(20) + ' | _main\r\n', null],  // ASCII: one piece
    [';                   Symbol Listing for ' + rtl + '.OBJ\r\n', null],  // not an entry
    ['  caf\u00e9 | x\r\n', null],  // not an entry: the names differ
  ];
  for (const [line, pieces] of rows) {
    const output = Output(Buffer.from(line), 5);
    const want = pieces || [line.replace(/\r?\n$/, '\n')];
    assert.deepEqual(core.LinePieces(output, 0), want, JSON.stringify(line));
    assert.equal(core.LineText(output, 0), want.join(''));
  }
  // A line in code page 437 stays whole: it has no character written right to left.
  const dos = Output(Buffer.concat([Latin1('  caf'), Uint8Array.of(0x82), Latin1(' '.repeat(21) +
      ' | caf'), Uint8Array.of(0x82), Latin1('\r\n')]));
  assert.deepEqual(core.LinePieces(dos, 0), ['  caf\u00e9' + ' '.repeat(21) + ' | caf\u00e9\n']);
  // In a message, what is quoted.
  const messages = [
    ['NAMLST: \'' + rtl + '.OBJ\' is not an object file\n',
     ['NAMLST: \'', rtl + '.OBJ', '\' is not an object file\n']],
    ['NAMLST:  Can\'t find \'NOEXT.OBJ\'\nRuntime error 203 at 0000:1234.\n',
     ['NAMLST:  Can\'t find \'', 'NOEXT.OBJ', '\'\nRuntime error 203 at 0000:1234.\n']],
    ['Record size too large to process\n', ['Record size too large to process\n']],
    ['it\'s\nit \'a\'b\' \'\n', ['it\'s\nit \'', 'a\'b\' ', '\'\n']],
  ];
  for (const [text, pieces] of messages) assert.deepEqual(core.QuotedPieces(text), pieces, text);
});

test('each status in plain words, with what to do where there is something', () => {
  const notObject = 'NAMLST: \'NOTES.TXT\' is not an object file\r\n';
  const cantFind = 'NAMLST:  Can\'t find \'NOEXT.OBJ\'\r\n';
  const notObj = 'Not an object file';
  const notFound = 'The program could not find the file by its name';
  const tooLarge = 'A record too large for the program';
  const rows = [
    // [status, standard error, file name, names listed] => [words, brief, help]
    [[0, '', 'hello.obj', 9], ['Listed: 9 names', 'Listed', '']],
    [[0, '', 'one.obj', 1], ['Listed: 1 name', 'Listed', '']],
    [[0, '', 'many.obj', 1000001], ['Listed: 1,000,001 names', 'Listed', '']],
    [[1, notObject, 'notes.txt', 0], [notObj, notObj, /Ctrl-Z.*library/]],
    [[1, cantFind, 'noext', 0], [notFound, notFound, /rename the file to end in \.obj \(noext/]],
    [[1, cantFind, 'a.b.', 0], [notFound, notFound, '']],
    [[1, 'NAMLST: usage\r\n', 'x.obj', 0], ['Not listed', 'Not listed', '']],
    [[201, '', 'big.obj', 0], [tooLarge, tooLarge, '']],
    [[203, '', 'big.obj', 0], ['Out of memory', 'Out of memory', '']],
    [[101, '', 'x.obj', 0], ['Read or write error 101', 'Read or write error 101', '']],
    [[5, '', 'x.obj', 0], ['Read or write error 005', 'Read or write error 005', '']],
  ];
  for (const [[status, err, name, entries], [words, brief, help]] of rows) {
    const said = core.Outcome(status, err, name, entries);
    const row = 'status ' + status + ' ' + name;
    assert.equal(said.words, words, row);
    assert.equal(said.brief, brief, row);
    if (help instanceof RegExp) {
      assert.match(said.help, help, row);
    } else {
      assert.equal(said.help, help, row);
    }
  }
  // The summary's heading, the find's words, the name the listing is saved as.
  assert.equal(core.Tally(3, 0, 0), '3 files: 3 to go');
  assert.equal(core.Tally(3, 1, 1), '3 files: 1 listed, 1 not listed, 1 to go');
  assert.equal(core.Tally(1, 1, 0), '1 file: 1 listed');
  assert.equal(core.Tally(1200, 0, 1200), '1,200 files: 1,200 not listed');
  assert.equal(core.FoundWords(2, 12, 1233, 5678), '3 of 12, on line 1,234 of 5,678');
  assert.deepEqual(['hello.obj', 'my.module.obj', 'noext', 'a.'].map(core.ListingName),
                   ['hello.LST', 'my.module.LST', 'noext.LST', 'a.LST']);
});

test('the match shown next or before, round the ends', () => {
  const found = [3, 8, 20];
  const rows = [
    // [line, step] => place
    [[-1, 1], 0], [[-1, -1], 2], [[3, 1], 0], [[4, 1], 1], [[8, 1], 1], [[21, 1], 0],
    [[3, -1], 0], [[2, -1], 2], [[19, -1], 1], [[20, -1], 2], [[99, -1], 2],
  ];
  for (const [[line, step], place] of rows) {
    assert.equal(core.Nearest(found, line, step), place, 'line ' + line + ', step ' + step);
  }
});

// The page: each file chosen or dropped is listed by namlst in a worker of its own
// (namlst-worker.js), one file after another, so that the page stays responsive however long a
// listing takes. Each file has a section of its own: what happened in plain words first, the
// program's own message and exit status beside them, the listing, and a link that saves standard
// output's bytes as they are. A listing pane lays out and decodes only the lines in view, so that
// a listing of millions of lines costs the page no more than a short one.
'use strict';

(function() {
  var picker = document.getElementById('file');
  var drop = document.getElementById('drop');
  var working = document.getElementById('working');
  var workingText = document.getElementById('working-text');
  var elapsed = document.getElementById('elapsed');
  var stop = document.getElementById('stop');
  var results = document.getElementById('results');
  var template = document.getElementById('result-template');

  // The worker's script is the text of namlstWorker, started from a blob: a page opened from disk
  // may start no worker from a file.
  var workerUrl = URL.createObjectURL(
      new Blob(['(' + namlstWorker.toString() + ')();'], {type: 'text/javascript'}));

  // The test's seam: with ?fault=run or ?fault=exit the worker throws (see web/worker.js), with
  // ?fault=show the page itself, as it shows the result; for the first file listed after the page
  // is opened, so that the test sees the next listed as ever.
  var fault = new URLSearchParams(location.search).get('fault');

  var jobs = [];  // a section for each file of the last choice or drop, in turn
  var next = 0;   // the next of them to run
  var worker = null;
  var timer = null;
  var serial = 0;
  var focused = false;  // whether a result has taken the focus since the choice

  // ---- The lines of an output -------------------------------------------------------------------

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

  // Bytes [from, to) of an output (see web/worker.js: its chunks and their index); a copy only
  // where they lie in two chunks.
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

  // Line i as text, with its line end: CR LF and LF become LF.
  function LineText(output, i) {
    var index = output.index;
    var end = i + 1 < index.lines ? index.starts[i + 1] : index.end;
    var bytes = Bytes(output, index.starts[i], end);
    var n = bytes.length;
    var lf = n > 0 && bytes[n - 1] === 10;
    if (lf) n -= n > 1 && bytes[n - 2] === 13 ? 2 : 1;
    bytes = bytes.subarray(0, n);
    var text;
    try {
      text = utf8.decode(bytes);
    } catch (e) {
      text = Cp437(bytes);
    }
    return lf ? text + '\n' : text;
  }

  // The first lines of a short output (a message) as one text.
  function Text(output, most) {
    var lines = [];
    for (var i = 0; i < Math.min(output.index.lines, most); i++) lines.push(LineText(output, i));
    if (output.index.lines > most) lines.push('\u2026');
    return lines.join('');
  }

  // ---- The listing pane -------------------------------------------------------------------------

  // The pane is a box of its own height that scrolls; within it a space as tall as all the lines
  // (at most kTallest pixels: past that a pixel of scrolling moves more than a pixel of lines),
  // and on that the lines in view with kAround screenfuls either side. Each line is a block of
  // one height, so that line i lies at i times it whatever its characters.
  var kTallest = 15000000;
  var kAround = 2;

  function NewPane(job, output) {
    var pane = {
      box: job.part('.listing'),
      space: job.part('.space'),
      lines: job.part('.lines'),
      cue: job.part('.cue'),
      output: output,
      height: 0,  // a line's, in pixels
      from: 0,    // the lines laid out: [from, to)
      to: 0,
      mark: -1,   // the line found, or -1
      due: false,
    };
    pane.space.style.width = (output.index.widest + 3) + 'ch';
    pane.box.addEventListener('scroll', function() { Later(pane); }, {passive: true});
    return pane;
  }

  function Later(pane) {
    if (pane.due) return;
    pane.due = true;
    requestAnimationFrame(function() {
      pane.due = false;
      ShowLines(pane, false);
    });
  }

  // Where the pane's scrolling stands: y, how far down the lines its top is, in the lines' pixels.
  function Geometry(pane) {
    var count = pane.output.index.lines;
    var view = pane.box.clientHeight;
    var all = count * pane.height;
    var space = Math.min(all, kTallest);
    var range = Math.max(0, space - view);
    var y = range > 0 ? pane.box.scrollTop * Math.max(0, all - view) / range : 0;
    return {count: count, view: view, all: all, space: space, range: range, y: y};
  }

  function ShowLines(pane, force) {
    var count = pane.output.index.lines;
    if (pane.height === 0) {
      var probe = document.createElement('div');
      probe.textContent = ' ';
      pane.lines.replaceChildren(probe);
      pane.height = probe.getBoundingClientRect().height || 20;
      pane.space.style.height = Math.min(count * pane.height, kTallest) + 'px';
    }
    var g = Geometry(pane);
    var first = Math.floor(g.y / pane.height);
    var screen = Math.ceil(g.view / pane.height) + 1;
    var scaled = g.space < g.all;
    if (!force && !scaled && first >= pane.from && first + screen <= pane.to) return;
    var from = Math.max(0, first - kAround * screen);
    var to = Math.min(count, first + (kAround + 1) * screen);
    var lines = document.createDocumentFragment();
    for (var i = from; i < to; i++) {
      var line = document.createElement('div');
      line.textContent = LineText(pane.output, i);
      if (i === pane.mark) line.className = 'found-line';
      lines.appendChild(line);
    }
    pane.lines.replaceChildren(lines);
    pane.lines.style.top = (pane.box.scrollTop - (g.y - from * pane.height)) + 'px';
    pane.from = from;
    pane.to = to;
    pane.cue.hidden = pane.box.scrollWidth <= pane.box.clientWidth + 1;
  }

  // Scrolls line i to a third of the way down the pane.
  function ScrollTo(pane, i) {
    var g = Geometry(pane);
    var y = Math.max(0, Math.min(g.all - g.view, i * pane.height - g.view / 3));
    pane.box.scrollTop = g.all > g.view ? y * g.range / (g.all - g.view) : 0;
    ShowLines(pane, true);
  }

  // ---- Finding a name --------------------------------------------------------------------------

  // The lines out of view are not in the page, where the browser's own find could see them; the
  // pane's find looks through the bytes. A name is found as the listing sorts names, without
  // regard to the case of a-z, spelled in UTF-8 or, where it has characters beyond ASCII that
  // code page 437 has, in that code page: one chunk of the output at a time, so that the page
  // stays responsive while it looks.
  var kFold = new Uint8Array(256);
  for (var b = 0; b < 256; b++) kFold[b] = b >= 65 && b <= 90 ? b + 32 : b;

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

  function Find(job) {
    var pane = job.pane;
    var output = pane.output;
    var found = job.part('.found');
    var query = job.part('.find-text').value;
    var token = job.finding = {};
    if (query === '') {
      found.textContent = '';
      return;
    }
    var needles = Needles(query);
    var end = output.index.end;
    // From the line after the last found to the end, then from the start to there.
    var after = pane.mark + 1;
    var from = pane.mark >= 0 && after < output.index.lines ? output.index.starts[after] : 0;
    var at = from;
    var stopAt = end;
    var again = from > 0;
    found.textContent = 'Finding\u2026';
    function Matches(needle, p) {
      if (p + needle.length > end) return false;
      for (var i = 1; i < needle.length; i++) {
        var q = p + i;
        var k = Math.floor(q / output.chunk);
        if (kFold[output.chunks[k][q - k * output.chunk]] !== needle[i]) return false;
      }
      return true;
    }
    function Step() {
      if (job.finding !== token) return;
      var limit = Math.min(stopAt, (Math.floor(at / output.chunk) + 1) * output.chunk);
      var k = Math.floor(at / output.chunk);
      var chunk = output.chunks[k];
      var base = k * output.chunk;
      for (var p = at; p < limit; p++) {
        var c = kFold[chunk[p - base]];
        for (var n = 0; n < needles.length; n++) {
          if (c === needles[n][0] && Matches(needles[n], p)) {
            var line = LineOf(output.index, p);
            pane.mark = line;
            ScrollTo(pane, line);
            found.textContent = 'Line ' + (line + 1).toLocaleString('en-US') + ' of ' +
                output.index.lines.toLocaleString('en-US');
            return;
          }
        }
      }
      at = limit;
      if (at >= stopAt) {
        if (!again) {
          found.textContent = 'Not found';
          return;
        }
        again = false;
        at = 0;
        stopAt = from;
      }
      setTimeout(Step, 0);
    }
    Step();
  }

  // ---- A file's section ------------------------------------------------------------------------

  function ListingName(name) {
    return name.replace(/\.[^.]*$/, '') + '.LST';
  }

  function Count(n, one, many) {
    return n.toLocaleString('en-US') + ' ' + (n === 1 ? one : many);
  }

  // What happened, in plain words.
  function Outcome(status, errText, name, entries) {
    if (status === 0) return 'Listed: ' + Count(entries, 'name', 'names');
    if (status === 1 && /is not an object file/.test(errText)) return 'Not an object file';
    if (status === 1 && /Can't find/.test(errText)) {
      return 'The program could not find the file by its name' +
          (name.indexOf('.') < 0 ? ' (a name without an extension is looked for with .OBJ)' : '');
    }
    if (status === 1) return 'Not listed';
    if (status === 201) return 'A record too large for the program';
    if (status === 203) return 'Out of memory';
    return 'Read or write error ' + ('00' + status).slice(-3);
  }

  function NewJob(file) {
    var section = template.content.firstElementChild.cloneNode(true);
    var id = 'result-' + ++serial;
    var job = {
      file: file,
      section: section,
      pane: null,
      url: null,
      finding: null,
      part: function(selector) { return section.querySelector(selector); },
    };
    section.id = id;
    section.setAttribute('aria-labelledby', id + '-name');
    job.part('.name').id = id + '-name';
    job.part('.name').textContent = file.name;
    job.part('.listing').setAttribute('aria-label', 'Listing of ' + file.name);
    job.part('.find').addEventListener('submit', function(e) {
      e.preventDefault();
      if (job.pane) Find(job);
    });
    results.appendChild(section);
    return job;
  }

  function SetState(job, state, outcome) {
    job.section.dataset.state = state;
    job.part('.outcome').textContent = outcome;
  }

  // The program's own words and exit status, beside the plain ones.
  function ShowExact(job, exact, errText, outText) {
    job.part('.said').hidden = false;
    job.part('.exact').textContent = exact;
    job.part('.said-err').textContent = errText;
    job.part('.said-err').hidden = errText === '';
    job.part('.said-out').textContent = outText;
    job.part('.said-out').hidden = outText === '';
  }

  function ShowSave(job, message, seconds) {
    job.url = URL.createObjectURL(message.saved);
    var link = job.part('.download');
    link.href = job.url;
    link.download = ListingName(job.file.name);
    link.textContent = 'Save the listing as ' + ListingName(job.file.name);
    job.part('.note').textContent =
        '(' + Count(message.out.size, 'byte', 'bytes') + ', in ' + seconds.toFixed(2) + ' s)';
    job.part('.save').hidden = false;
  }

  function Show(job, message) {
    if (job.fault === 'show') throw new Error('the fault that the test planted (show)');
    var seconds = (performance.now() - job.started) / 1000;
    var shown = !message.failure && message.status === 0;
    if (message.failure) {
      SetState(job, 'failed', message.out ?
          'Listed, but the page could not show the listing: save it to read it' :
          message.unread ? 'Not listed: the file could not be read' :
          'Not listed: something went wrong in the page');
      ShowExact(job, message.failure, '', '');
    } else {
      var errText = Text(message.err, 100);
      var outText = shown ? '' : Text(message.out, 100);
      job.section.dataset.status = message.status;
      SetState(job, 'done', Outcome(message.status, errText, job.file.name,
                                    message.out.index.entries));
      ShowExact(job, shown && errText === '' ? 'Exit status 0.' :
                'The program\u2019s own words, with exit status ' + message.status + ':',
                errText, outText);
    }
    if (message.out && message.status === 0) ShowSave(job, message, seconds);
    if (shown) {
      job.part('.listing-part').hidden = false;
      job.pane = NewPane(job, message.out);
      ShowLines(job.pane, true);
      if (!message.out.index.whole) {
        job.part('.note').textContent += ' The page shows the first ' +
            Count(message.out.index.lines, 'line', 'lines') +
            ': the browser would hold no more. Save keeps the whole listing.';
      }
    }
    // How long the run took, from the choice of the file to the listing shown, and its steps: the
    // worker's (see web/worker.js) and the page's own, from the result's arrival to it shown.
    var now = performance.now();
    job.section.dataset.ms = (now - job.started).toFixed(1);
    var ms = message.ms || {};
    ms.shown = now - job.arrived;
    job.section.dataset.steps = JSON.stringify(ms);
  }

  // ---- Running the files in turn ----------------------------------------------------------------

  function EndWorker() {
    if (worker) worker.terminate();
    worker = null;
    clearInterval(timer);
  }

  // The seconds go by on the screen alone: a screen reader hears that the file is being listed once.
  function Elapsed(started) {
    var s = Math.floor((performance.now() - started) / 1000);
    elapsed.textContent = s > 0 ? s + ' s' : '';
  }

  function Done(job, message) {
    job.arrived = performance.now();
    EndWorker();
    try {
      Show(job, message);
    } catch (e) {
      var saved = message.saved && message.status === 0;
      SetState(job, 'failed', saved ?
          'Listed, but the page could not show the listing: save it to read it' :
          'Not listed: something went wrong in the page');
      ShowExact(job, 'The page could not show the result: ' + e, '', '');
      if (saved) ShowSave(job, message, (performance.now() - job.started) / 1000);
    }
    if (!focused) {
      focused = true;
      job.part('.name').focus();
    }
    RunNext();
  }

  function Begin(job) {
    job.started = performance.now();
    SetState(job, 'running', 'Listing\u2026');
    working.hidden = false;
    workingText.textContent = 'Listing ' + job.file.name +
        (jobs.length > 1 ? ' (' + next + ' of ' + jobs.length + ')' : '') + '\u2026';
    Elapsed(job.started);
    timer = setInterval(function() { Elapsed(job.started); }, 1000);
    var mine = worker = new Worker(workerUrl);
    worker.onmessage = function(e) {
      if (worker === mine) Done(job, e.data);
    };
    worker.onerror = function(e) {
      e.preventDefault();
      if (worker === mine) Done(job, {failure: 'The program could not be run: ' + e.message});
    };
    worker.onmessageerror = function() {
      if (worker === mine) Done(job, {failure: 'The result could not be handed to the page.'});
    };
    job.fault = fault;
    fault = null;
    worker.postMessage({name: job.file.name, file: job.file, fault: job.fault});
  }

  function RunNext() {
    if (next < jobs.length) {
      Begin(jobs[next++]);
    } else {
      working.hidden = true;
    }
  }

  // The files of a choice or drop replace those listed before.
  function ListAll(files) {
    EndWorker();
    jobs.forEach(function(job) {
      job.finding = null;
      if (job.url) URL.revokeObjectURL(job.url);
    });
    results.textContent = '';
    jobs = files.map(NewJob);
    next = 0;
    focused = false;
    RunNext();
  }

  // The picker is cleared once its files are taken, so that choosing the same files again is a
  // change too, and lists them afresh, from their bytes as they are then.
  picker.addEventListener('change', function() {
    var files = Array.prototype.slice.call(picker.files);
    picker.value = '';
    if (files.length > 0) ListAll(files);
  });

  stop.addEventListener('click', function() {
    EndWorker();
    jobs.forEach(function(job) {
      if (job.section.dataset.state === 'running') SetState(job, 'stopped', 'Stopped: not listed');
      if (job.section.dataset.state === 'waiting') {
        SetState(job, 'stopped', 'Not listed: stopped before its turn');
      }
    });
    next = jobs.length;
    working.hidden = true;
    picker.focus();
  });

  // Files dropped anywhere on the page are listed; the browser does not open them in the page's
  // place.
  function Hover(on) {
    drop.classList.toggle('hover', on);
  }
  document.addEventListener('dragover', function(e) {
    e.preventDefault();
    e.dataTransfer.dropEffect = 'copy';
    Hover(true);
  });
  document.addEventListener('dragleave', function(e) {
    if (e.relatedTarget === null) Hover(false);
  });
  document.addEventListener('drop', function(e) {
    e.preventDefault();
    Hover(false);
    var files = Array.prototype.slice.call(e.dataTransfer.files);
    if (files.length > 0) ListAll(files);
  });

  window.addEventListener('resize', function() {
    jobs.forEach(function(job) {
      if (job.pane) ShowLines(job.pane, true);
    });
  });
})();

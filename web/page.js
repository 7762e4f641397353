// The page: each file chosen or dropped is listed by namlst in a worker of its own
// (namlst-worker.js), one file after another, so that the page stays responsive however long a
// listing takes. Each file has a section of its own: what happened in plain words first, the
// program's own message and exit status beside them, the listing, and a link that saves standard
// output's bytes as they are; when there are several, a summary above them says what happened to
// each and leads to its section. A listing pane lays out and decodes only the lines in view, so
// that a listing of millions of lines costs the page no more than a short one. What needs no page
// (the lines' text, the find, the plain words) is namlstCore's, in core.js; this is the page's own.
'use strict';

(function() {
  var core = namlstCore();
  var picker = document.getElementById('file');
  var chosen = document.getElementById('chosen');
  var drop = document.getElementById('drop');
  var working = document.getElementById('working');
  var workingText = document.getElementById('working-text');
  var elapsed = document.getElementById('elapsed');
  var stop = document.getElementById('stop');
  var summary = document.getElementById('summary');
  var summaryTitle = document.getElementById('summary-title');
  var summaryRows = document.getElementById('summary-rows');
  var results = document.getElementById('results');
  var template = document.getElementById('result-template');

  // The worker's script is the text of namlstCore and of namlstWorker, started from a blob: a page
  // opened from disk may start no worker from a file, nor load a script into one.
  var workerUrl = URL.createObjectURL(new Blob(
      [namlstCore.toString(), '\n(', namlstWorker.toString(), ')();'], {type: 'text/javascript'}));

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

  // A name, or any text that may hold characters written right to left or controls of the
  // direction, in a direction of its own, so that none of it runs into the words around it.
  function Isolated(text) {
    var bdi = document.createElement('bdi');
    bdi.textContent = text;
    return bdi;
  }

  // Fills an element with pieces of text, those at odd places isolated (see core.js).
  function Fill(element, pieces) {
    if (pieces.length === 1) {
      element.textContent = pieces[0];
      return;
    }
    element.textContent = '';
    pieces.forEach(function(piece, k) { element.append(k % 2 ? Isolated(piece) : piece); });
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
      Fill(line, core.LinePieces(pane.output, i));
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
  // pane's find looks through the bytes (core.js), one chunk of the output at a time so that the
  // page stays responsive while it looks. A find goes through the whole listing, to count the lines
  // that match; going on (step 1) or back (-1) with the same query then moves among them.
  function Find(job, step) {
    var pane = job.pane;
    var output = pane.output;
    var found = job.part('.found');
    var query = job.part('.find-text').value;
    var find = job.find;
    if (find && find.query === query) {
      if (find.done && find.lines.length > 0) {
        Mark(job, (find.shown + step + find.lines.length) % find.lines.length);
      }
      return;
    }
    find = job.find = {query: query, lines: [], shown: -1, done: false};
    if (query === '') {
      Unmark(job, '');
      return;
    }
    var needles = core.Needles(query);
    var end = output.index.end;
    var at = 0;
    found.textContent = 'Finding\u2026';
    function Step() {
      if (job.find !== find) return;
      at = core.Scan(output, needles, at, find.lines);
      if (at < end) {
        setTimeout(Step, 0);
        return;
      }
      find.done = true;
      if (find.lines.length === 0) {
        Unmark(job, 'Not found');
      } else {
        // From the line last shown, which a find for a longer name keeps when it still matches.
        Mark(job, core.Nearest(find.lines, pane.mark, step));
      }
    }
    Step();
  }

  // Shows the find's match at place k of its lines, in the pane and in the window.
  function Mark(job, k) {
    var pane = job.pane;
    var find = job.find;
    var line = find.lines[k];
    find.shown = k;
    pane.mark = line;
    ScrollTo(pane, line);
    job.part('.found').textContent =
        core.FoundWords(k, find.lines.length, line, pane.output.index.lines);
    Reveal(job);
  }

  // A find that matches nothing marks nothing: no line stays marked from the one before.
  function Unmark(job, words) {
    job.pane.mark = -1;
    ShowLines(job.pane, true);
    job.part('.found').textContent = words;
  }

  // Brings the line found into the window as well, when it is not well inside it: the find's form
  // to the window's top, when the line is then in view too, else the line a third of the way down.
  function Reveal(job) {
    var line = job.pane.lines.querySelector('.found-line');
    if (!line) return;
    var at = line.getBoundingClientRect();
    var margin = 2 * at.height;
    var view = document.documentElement.clientHeight;
    if (at.top >= margin && at.bottom <= view - margin) return;
    var by = job.part('.find').getBoundingClientRect().top - margin / 2;
    if (at.bottom - by > view - margin) by = at.top - view / 3;
    window.scrollBy(0, by);
  }

  // ---- A file's section ------------------------------------------------------------------------

  function NewJob(file) {
    var section = template.content.firstElementChild.cloneNode(true);
    var id = 'result-' + ++serial;
    var job = {
      file: file,
      section: section,
      pane: null,
      url: null,
      find: null,
      listed: false,  // whether the program listed the file
      row: null,      // its row in the summary
      part: function(selector) { return section.querySelector(selector); },
    };
    section.id = id;
    section.setAttribute('aria-labelledby', id + '-name');
    job.part('.name').id = id + '-name';
    job.part('.name').textContent = file.name;
    job.part('.listing').setAttribute('aria-label', 'Listing of ' + file.name);
    job.part('.find').addEventListener('submit', function(e) {
      e.preventDefault();
      if (job.pane) Find(job, 1);
    });
    // Shift+Enter goes back, as in a browser's own find.
    job.part('.find-text').addEventListener('keydown', function(e) {
      if (e.key !== 'Enter' || !e.shiftKey) return;
      e.preventDefault();
      if (job.pane) Find(job, -1);
    });
    job.part('.previous').addEventListener('click', function() {
      if (job.pane) Find(job, -1);
    });
    results.appendChild(section);
    return job;
  }

  // The state of the file's run and what happened, in plain words: said.words, with said.help, a
  // line on what to do, and said.brief, what the summary says beside the count of names.
  function SetState(job, state, said) {
    job.section.dataset.state = state;
    job.part('.outcome').textContent = said.words;
    job.part('.help').textContent = said.help || '';
    job.part('.help').hidden = !said.help;
    if (job.row) {
      job.row.cells[1].textContent = said.brief || said.words;
      job.row.cells[2].textContent = job.listed && job.pane ?
          job.pane.output.index.entries.toLocaleString('en-US') : '';
      ShowTally();
    }
  }

  function Words(words) {
    return {words: words};
  }

  // The program's own words and exit status, beside the plain ones.
  function ShowExact(job, exact, errText, outText) {
    job.part('.details').hidden = false;
    job.part('.said').hidden = false;
    job.part('.exact').textContent = exact;
    Fill(job.part('.said-err'), core.QuotedPieces(errText));
    job.part('.said-err').hidden = errText === '';
    Fill(job.part('.said-out'), core.QuotedPieces(outText));
    job.part('.said-out').hidden = outText === '';
  }

  function ShowSave(job, message, seconds) {
    var name = core.ListingName(job.file.name);
    job.url = URL.createObjectURL(message.saved);
    var link = job.part('.download');
    link.href = job.url;
    link.download = name;
    link.replaceChildren('Save the listing as ', Isolated(name));
    job.part('.note').textContent =
        '(' + core.Count(message.out.size, 'byte', 'bytes') + ', in ' + seconds.toFixed(2) + ' s)';
    job.part('.save').hidden = false;
  }

  function Show(job, message) {
    if (job.fault === 'show') throw new Error('the fault that the test planted (show)');
    var seconds = (performance.now() - job.started) / 1000;
    var shown = !message.failure && message.status === 0;
    job.listed = !!message.out && message.status === 0;
    if (message.failure) {
      SetState(job, 'failed', Words(message.out ?
          'Listed, but the page could not show the listing: save it to read it' :
          message.unread ? 'Not listed: the file could not be read' :
          'Not listed: something went wrong in the page'));
      ShowExact(job, message.failure, '', '');
    } else {
      var errText = core.Text(message.err, 100);
      var outText = shown ? '' : core.Text(message.out, 100);
      job.section.dataset.status = message.status;
      if (shown) job.pane = NewPane(job, message.out);
      SetState(job, 'done', core.Outcome(message.status, errText, job.file.name,
                                         message.out.index.entries));
      ShowExact(job, shown && errText === '' ? 'Exit status 0.' :
                'The program\u2019s own words, with exit status ' + message.status + ':',
                errText, outText);
    }
    if (message.out && message.status === 0) ShowSave(job, message, seconds);
    if (shown) {
      job.part('.listing-part').hidden = false;
      ShowLines(job.pane, true);
      if (!message.out.index.whole) {
        job.part('.note').textContent += ' The page shows the first ' +
            core.Count(message.out.index.lines, 'line', 'lines') +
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

  // ---- The summary of many files ---------------------------------------------------------------

  // A row for each file: its name, which leads to its section (unfolded), what happened, and the
  // count of names listed.
  function NewSummary() {
    summaryRows.textContent = '';
    summary.hidden = jobs.length < 2;
    if (summary.hidden) return;
    jobs.forEach(function(job) {
      var row = summaryRows.insertRow();
      var link = document.createElement('a');
      link.href = '#' + job.section.id;
      link.appendChild(Isolated(job.file.name));
      link.addEventListener('click', function() { job.part('.details').open = true; });
      row.insertCell().appendChild(link);
      row.insertCell().textContent = job.part('.outcome').textContent;
      row.insertCell().className = 'count';
      job.row = row;
    });
    ShowTally();
  }

  function ShowTally() {
    var listed = 0;
    var notListed = 0;
    jobs.forEach(function(job) {
      var state = job.section.dataset.state;
      if (state === 'waiting' || state === 'running') return;
      if (job.listed) listed++; else notListed++;
    });
    summaryTitle.textContent = core.Tally(jobs.length, listed, notListed);
  }

  function FoldAll(open) {
    jobs.forEach(function(job) { job.part('.details').open = open; });
  }
  document.getElementById('fold-all').addEventListener('click', function() { FoldAll(false); });
  document.getElementById('unfold-all').addEventListener('click', function() { FoldAll(true); });

  // ---- Running the files in turn ----------------------------------------------------------------

  function EndWorker() {
    if (worker) worker.terminate();
    worker = null;
    clearInterval(timer);
  }

  // The seconds go by on the screen alone: a screen reader hears once that it is being listed.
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
      SetState(job, 'failed', Words(saved ?
          'Listed, but the page could not show the listing: save it to read it' :
          'Not listed: something went wrong in the page'));
      ShowExact(job, 'The page could not show the result: ' + e, '', '');
      if (saved) ShowSave(job, message, (performance.now() - job.started) / 1000);
    }
    // The first result takes the focus: the summary's heading when there are several files, so
    // that the reader starts from what happened to each.
    if (!focused) {
      focused = true;
      (jobs.length > 1 ? summaryTitle : job.part('.name')).focus();
    }
    RunNext();
  }

  function Begin(job) {
    job.started = performance.now();
    SetState(job, 'running', Words('Listing\u2026'));
    working.hidden = false;
    workingText.replaceChildren('Listing ', Isolated(job.file.name),
                                (jobs.length > 1 ? ' (' + next + ' of ' + jobs.length + ')' : '') +
                                    '\u2026');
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

  // The files of a choice or drop replace those listed before; the chooser says what is listed.
  function ListAll(files) {
    EndWorker();
    jobs.forEach(function(job) {
      job.find = null;
      if (job.url) URL.revokeObjectURL(job.url);
    });
    results.textContent = '';
    jobs = files.map(NewJob);
    next = 0;
    focused = false;
    chosen.replaceChildren('Listed below: ', files.length === 1 ? Isolated(files[0].name) :
                           core.Count(files.length, 'file', 'files'));
    chosen.hidden = false;
    NewSummary();
    RunNext();
  }

  // The picker is cleared once its files are taken, so that choosing the same files again is a
  // change too, and lists them afresh, from their bytes as they are then. (What it chose is said
  // beside it, in place of its own words, which would then say that nothing is chosen.)
  picker.addEventListener('change', function() {
    var files = Array.prototype.slice.call(picker.files);
    picker.value = '';
    if (files.length > 0) ListAll(files);
  });

  stop.addEventListener('click', function() {
    EndWorker();
    jobs.forEach(function(job) {
      if (job.section.dataset.state === 'running') {
        SetState(job, 'stopped', Words('Stopped: not listed'));
      }
      if (job.section.dataset.state === 'waiting') {
        SetState(job, 'stopped', Words('Not listed: stopped before its turn'));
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

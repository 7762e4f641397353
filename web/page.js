// The page: a chosen or dropped file is listed by namlst in a worker of its own (namlst-worker.js),
// so that the page stays responsive however long the listing takes; standard output is shown as
// the program wrote it, standard error and the exit status apart, and the download link saves
// standard output's bytes as they are.
'use strict';

(function() {
  var picker = document.getElementById('file');
  var drop = document.getElementById('drop');
  var working = document.getElementById('working');
  var workingText = document.getElementById('working-text');
  var elapsed = document.getElementById('elapsed');
  var stop = document.getElementById('stop');
  var result = document.getElementById('result');
  var heading = document.getElementById('result-heading');
  var status = document.getElementById('status');
  var errors = document.getElementById('errors');
  var errorsPart = document.getElementById('errors-part');
  var listing = document.getElementById('listing');
  var download = document.getElementById('download');
  var note = document.getElementById('note');

  // The worker's script is the text of namlstWorker, started from a blob: a page opened from disk
  // may start no worker from a file.
  var workerUrl = URL.createObjectURL(
      new Blob(['(' + namlstWorker.toString() + ')();'], {type: 'text/javascript'}));

  var worker = null;
  var timer = null;
  var downloadUrl = null;

  // The listing's file name: the object file's name with LST for its extension.
  function ListingName(name) {
    return name.replace(/\.[^.]*$/, '') + '.LST';
  }

  function StopWorker() {
    if (worker) worker.terminate();
    worker = null;
    clearInterval(timer);
    working.hidden = true;
  }

  // The seconds go by on the screen alone: a screen reader hears that the file is being listed once.
  function Elapsed(started) {
    var s = Math.floor((performance.now() - started) / 1000);
    elapsed.textContent = s > 0 ? s + ' s' : '';
  }

  // Long listings are shown in parts that the browser lays out only when they come into view.
  function ShowListing(text) {
    listing.textContent = '';
    var lines = 2000;
    for (var at = 0; at < text.length;) {
      var end = at;
      for (var n = 0; n < lines && end < text.length; n++) {
        var nl = text.indexOf('\n', end);
        end = nl < 0 ? text.length : nl + 1;
      }
      var part = document.createElement('span');
      part.className = 'part';
      part.textContent = text.slice(at, end);
      listing.appendChild(part);
      at = end;
    }
  }

  function Show(name, message, started) {
    StopWorker();
    result.hidden = false;
    heading.textContent = name;
    if (downloadUrl) URL.revokeObjectURL(downloadUrl);
    downloadUrl = null;
    if (message.failure) {
      status.textContent = '';
      errors.textContent = message.failure;
      ShowListing('');
      download.hidden = true;
    } else {
      status.textContent = String(message.status);
      errors.textContent = message.shownErr;
      ShowListing(message.shown);
      downloadUrl = URL.createObjectURL(new Blob([message.out], {type: 'application/octet-stream'}));
      download.href = downloadUrl;
      download.download = ListingName(name);
      download.textContent = 'Save the listing as ' + ListingName(name);
      download.hidden = false;
    }
    errorsPart.hidden = errors.textContent === '';
    // How long the run took, from the choice of the file to the listing shown.
    var ms = performance.now() - started;
    result.dataset.ms = ms.toFixed(1);
    note.textContent = message.failure ? '' :
        '(' + message.out.length + ' bytes, in ' + (ms / 1000).toFixed(2) + ' s)';
    heading.focus();
  }

  function List(file) {
    StopWorker();
    var started = performance.now();
    result.hidden = true;
    working.hidden = false;
    workingText.textContent = 'Listing ' + file.name + '\u2026';
    Elapsed(started);
    timer = setInterval(function() { Elapsed(started); }, 1000);
    var mine = worker = new Worker(workerUrl);
    worker.onmessage = function(e) {
      if (worker === mine) Show(file.name, e.data, started);
    };
    worker.onerror = function(e) {
      e.preventDefault();
      if (worker === mine) {
        Show(file.name, {failure: 'The program could not be run: ' + e.message}, started);
      }
    };
    file.arrayBuffer().then(function(bytes) {
      if (worker === mine) worker.postMessage({name: file.name, bytes: bytes}, [bytes]);
    }, function(e) {
      if (worker === mine) Show(file.name, {failure: 'The file could not be read: ' + e}, started);
    });
  }

  picker.addEventListener('change', function() {
    if (picker.files.length > 0) List(picker.files[0]);
  });

  stop.addEventListener('click', function() {
    StopWorker();
    picker.focus();
  });

  // A file dropped anywhere on the page is listed; the browser does not open it in the page's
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
    var files = e.dataTransfer.files;
    if (files.length > 0) List(files[0]);
  });
})();

#!/usr/bin/python3
"""The page in a real browser: headless Chromium against the page served from 127.0.0.1.

  browser_test.py --web build/wasm/web --linux build/release/namlst --source . --shots build/wasm

Each file is listed through the page and compared, byte for byte through the download link, with
what the Linux program prints for it run by its own name in its own folder: the same standard
output, the same standard error and the same exit status, with the page's plain words for what
happened. Files are chosen through the picker, several at once, again after they change, and
dropped on the page; a million-name listing is shown a window of lines at a time, scrolled,
searched and saved whole; a fault planted in the worker or the page ends that file's run with a
message, and the page goes on. Several files have a summary that leads to their sections, which
fold; the find counts its matches, goes on and back, brings each into the window and marks nothing
after a miss; a right-to-left override in a name runs into nothing around it; a touch screen is not
offered a drop. The page must load and run without a console error and work opened from disk as
well as served. Screenshots (page.png, and at a phone's width page-phone.png and page-phone-dark.png
in the dark scheme; the summary of three files at 1280x800 and 360x740, light and dark,
summary.png, summary-dark.png, summary-phone.png and summary-phone-dark.png) are left in the
--shots folder for a person to look at.
"""

import argparse
import os
import random
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402

ARGS = None


def linux(path):
    """What the Linux program does with the file: run in its folder, by its own name."""
    r = subprocess.run([ARGS.linux, os.path.basename(path)], cwd=os.path.dirname(path),
                       stdin=subprocess.DEVNULL, capture_output=True, timeout=300)
    return r.returncode, r.stdout, r.stderr


def as_text(data):
    """The page's text of the program's output: each line as UTF-8 where it is UTF-8, else in code
    page 437; lines end in LF."""
    lines = []
    for line in data.split(b'\n'):
        try:
            lines.append(line.decode('utf-8'))
        except UnicodeDecodeError:
            lines.append(line.decode('cp437'))
    return '\n'.join(lines).replace('\r\n', '\n')


def record(kind, body):
    head = bytes([kind]) + struct.pack('<H', len(body) + 1) + body
    return head + bytes([-sum(head) & 0xFF])


def many_names(path, count):
    """An object file of count names (LNAMES, in no order), as a large module has."""
    names = ['N%07d_%s' % (i, 'abcdefgh'[i % 8] * (i % 13)) for i in range(count)]
    random.Random(20).shuffle(names)
    with open(path, 'wb') as f:
        f.write(names_object(names))


def names_object(names):
    """An object file of the names, in that order, in LNAMES records of about 1000 bytes."""
    out = bytearray(record(0x80, b'\x08many.asm'))
    body = bytearray()
    for n in names:
        body += bytes([len(n.encode())]) + n.encode()
        if len(body) > 1000:
            out += record(0x96, bytes(body))
            body.clear()
    return bytes(out + record(0x96, bytes(body)) + record(0x8A, b'\x00'))


def outcome(status, out, err):
    """The page's plain words for what the Linux program did."""
    if status == 0:
        n = sum(1 for line in out.split(b'\n') if line.startswith(b'  '))
        return 'Listed: {:,} {}'.format(n, 'name' if n == 1 else 'names')
    words = {
        (1, b'is not an object file'): 'Not an object file',
        (1, b"Can't find"): 'The program could not find the file by its name',
        (201, b''): 'A record too large for the program',
    }
    for (code, said), plain in words.items():
        if code == status and said in err:
            return plain
    raise AssertionError('no plain words for status %d' % status)


def too_long():
    """An EXTDEF whose fields after its last name lie past the record buffer: status 201."""
    body = b''
    for i in range(32):
        body += bytes([253]) + bytes([65 + i]) * 253 + b'\x00'
    return record(0x8C, body + bytes([31]) + b'z' * 31)


def name_field(name):
    """A name as a record holds it: its length in a byte, then its bytes (UTF-8 here)."""
    return bytes([len(name.encode())]) + name.encode()


# Whether the screen is a touch screen without a pointer, and whether the page offers to take
# dropped files.
DROP_OFFERED = """
var words = document.querySelector('#drop .drop-words');
return [matchMedia('(hover: none) and (pointer: coarse)').matches,
        getComputedStyle(words).display !== 'none' && words.getClientRects().length > 0];
"""

# Whether the chooser's words are hidden, and what they say.
CHOSEN = "var c = document.getElementById('chosen'); return [c.hidden, c.textContent];"

# The summary above several files: whether hidden, its heading, and a row for each file (the name,
# where its link goes, what happened, the count of names); the sections' ids, whether each is
# unfolded, and the element that has the focus.
SUMMARY = """
var rows = document.querySelectorAll('#summary-rows tr');
return {
  hidden: document.getElementById('summary').hidden,
  title: document.getElementById('summary-title').textContent,
  rows: Array.prototype.map.call(rows, function(r) {
    var a = r.cells[0].querySelector('a');
    return [a.textContent, a.getAttribute('href'), r.cells[1].textContent, r.cells[2].textContent];
  }),
  ids: Array.prototype.map.call(document.querySelectorAll('#results .result'),
                                function(s) { return s.id; }),
  open: Array.prototype.map.call(document.querySelectorAll('#results .details'),
                                 function(d) { return d.open; }),
  focused: document.activeElement.id,
};
"""

# where(element, text, nth): the left and right, on the screen, of the nth place (from 0) where the
# element's text holds text, whatever elements it is in.
WHERE = """
function where(element, text, nth) {
  var nodes = [];
  var all = '';
  var walk = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
  while (walk.nextNode()) {
    nodes.push([walk.currentNode, all.length]);
    all += walk.currentNode.data;
  }
  var at = -1;
  for (var n = 0; n <= (nth || 0); n++) at = all.indexOf(text, at + 1);
  if (at < 0) throw new Error('no ' + text + ' in ' + all);
  function Place(p, range, set) {
    for (var i = nodes.length - 1; i >= 0; i--) {
      if (nodes[i][1] <= p) return set.call(range, nodes[i][0], p - nodes[i][1]);
    }
  }
  var range = document.createRange();
  Place(at, range, range.setStart);
  Place(at + text.length, range, range.setEnd);
  var box = range.getBoundingClientRect();
  return [box.left, box.right];
}
"""


class PageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix='namlst-page-test-')
        cls.page = browser.Page(ARGS.web)
        cls.page.open()

    @classmethod
    def tearDownClass(cls):
        cls.page.close()
        cls.tmp.cleanup()

    def file(self, name, data):
        path = os.path.join(self.tmp.name, name)
        with open(path, 'wb') as f:
            f.write(data)
        return path

    def assertLikeLinux(self, got, path):
        """got, the page's section for the file at path, shows and saves what Linux gives."""
        status, out, err = linux(path)
        self.assertEqual(got.state, 'done')
        self.assertEqual(got.status, str(status))
        self.assertEqual(got.outcome[:len(outcome(status, out, err))], outcome(status, out, err))
        self.assertEqual(got.errors, as_text(err))
        self.assertEqual(got.listing, as_text(out))
        if status == 0:
            base = os.path.basename(path)
            self.assertEqual(got.download_name, os.path.splitext(base)[0] + '.LST')
            self.assertEqual(got.download, out)
        else:
            # The program's own words and status beside the plain ones, and nothing to save.
            self.assertIn('exit status %d' % status, got.exact)
            self.assertIsNone(got.download_name)
        return status

    def assertListsAsLinux(self, path, page=None):
        page = page or self.page
        got = page.list(path)
        return got, self.assertLikeLinux(got, path)

    def test_sample_and_fixtures_chosen_at_once_list_as_on_linux(self):
        fixtures = os.path.join(ARGS.source, 'tests', 'fixtures')
        paths = [os.path.join(ARGS.source, 'examples', 'hello.obj')]
        paths += sorted(os.path.join(fixtures, f) for f in os.listdir(fixtures) if f.endswith('.obj'))
        # Each in a section of its own, in the order chosen.
        for path, got in zip(paths, self.page.list_all(paths)):
            with self.subTest(path=os.path.relpath(path, ARGS.source)):
                self.assertEqual(self.assertLikeLinux(got, path), 0)
                self.assertIn('Symbol Listing for ' + os.path.basename(path).upper(), got.listing)

    def test_a_file_chosen_again_is_listed_again_from_its_bytes_as_they_are(self):
        path = self.file('again.obj', record(0x80, b'\x05first'))
        got, _ = self.assertListsAsLinux(path)
        self.assertIn('first', got.listing)
        # The same file, changed and chosen again: the picker takes no notice of a selection that
        # does not change, unless the page clears it.
        self.file('again.obj', record(0x80, b'\x06second'))
        got, _ = self.assertListsAsLinux(path)
        self.assertIn('second', got.listing)
        self.assertNotIn('first', got.listing)

    def test_files_dropped_at_once_are_each_listed(self):
        files = [('dropped.obj', record(0x80, b'\x07dropped') + record(0x96, b'\x04CODE')),
                 ('my.module.obj', record(0x80, b'\x06module')),
                 ('notes.txt', b'These are notes, not an object file.\r\n')]
        paths = [self.file(name, data) for name, data in files]
        self.page.script("document.getElementById('results').textContent = '';")
        # The page takes both from the browser, which would otherwise open the file in its place.
        self.assertEqual(self.page.drop(files), [True, True])
        got = self.page.results(len(files))
        for path, shown in zip(paths, got):
            with self.subTest(path=os.path.basename(path)):
                self.assertLikeLinux(shown, path)
        self.assertEqual(got[1].download_name, 'my.module.LST')
        # Those dropped next replace them.
        self.assertEqual(self.page.drop(files[:1]), [True, True])
        self.assertLikeLinux(self.page.results(1)[0], paths[0])

    def test_bytes_beyond_ascii(self):
        # A name in the DOS code page (0x82 is e acute there) and a file name in UTF-8: the bytes
        # saved are the program's, and the screen shows each line in its own encoding.
        names = b'\x05caf\x82s\x04CODE'
        path = self.file('na\u00efve.obj', record(0x80, b'\x04na\xefv') + record(0x96, names))
        got, status = self.assertListsAsLinux(path)
        self.assertEqual(status, 0)
        self.assertIn('NA\u00efVE.OBJ', got.listing)
        self.assertIn('caf\u00e9s', got.listing)

    def test_what_is_not_listed_is_said_in_plain_words_with_no_save(self):
        cases = {
            'notes.txt': b'This is not an object file.\r\n',
            'cut.obj': record(0x80, b'\x05hello')[:-1],  # a record cut short
            'noext': record(0x80, b'\x05hello'),  # listed as NOEXT.OBJ, which is not there
            'toolong.obj': too_long(),  # status 201, its message on standard output
        }
        # Under the plain words, what to do about it: the common causes of a file that is not an
        # object file, and how to name a file so that the program finds it.
        causes = r"^Its bytes are not all whole records .* Ctrl-Z .* a library \(\.LIB\)"
        helps = {'notes.txt': causes, 'cut.obj': causes,
                 'noext': r"rename the file to end in \.obj \(noext\.obj\) and choose it again",
                 'toolong.obj': r'^$'}
        paths = [self.file(name, data) for name, data in cases.items()]
        for path, got in zip(paths, self.page.list_all(paths)):
            with self.subTest(name=os.path.basename(path)):
                self.assertNotEqual(self.assertLikeLinux(got, path), 0)
                self.assertIsNone(got.windowed)  # no listing pane
                self.assertRegex(got.help, helps[os.path.basename(path)])

    def test_a_million_names_are_shown_a_window_at_a_time_and_saved_whole(self):
        path = os.path.join(self.tmp.name, 'many.obj')
        many_names(path, 1000000)
        page = self.page
        page.script("document.getElementById('results').textContent = '';")
        page.choose(path)
        # The page runs script and shows that it is working while the listing is made.
        working = page.script(
            "var w = document.getElementById('working');"
            "return w.hidden ? null : document.getElementById('working-text').textContent;")
        self.assertIsNotNone(working, 'the listing ended before the page could look')
        self.assertIn('many.obj', working)
        got = page.results(1, timeout=300)[0]
        status, out, err = linux(path)
        self.assertEqual((status, err), (0, b''))
        self.assertEqual(got.download, out)
        self.assertEqual(got.outcome, 'Listed: 1,000,001 names')  # the THEADR's name and a million
        # The pane holds a window of lines, the first ones to begin with, not a million of them.
        lines = as_text(out).splitlines(keepends=True)
        shown, height = got.windowed
        self.assertLess(shown, 1000)
        self.assertEqual(got.listing, ''.join(lines[:shown]))
        self.assertGreater(height, 100 * 1000)

        def pane_text():
            return page.script("return document.querySelector('#results .lines').textContent;")

        # Scrolled to its end, it shows the last lines.
        page.script("var b = document.querySelector('#results .listing');"
                    "b.scrollTop = b.scrollHeight;")
        page.wait(lambda: pane_text().endswith(''.join(lines[-20:])))
        # A name is found wherever it lies, a-z and A-Z alike, and shown with the lines about it:
        # here one whose line the worker's chunks of 1 MiB cut in two.
        want = out[:40 << 20].count(b'\n')
        name = lines[want].split()[0]
        box = page.driver.find_element('css selector', '#results .find-text')
        box.send_keys(name.lower() + '\n')
        found = "return document.querySelector('#results .found').textContent;"
        page.wait(lambda: ', on line ' in page.script(found))
        self.assertEqual(page.script(found),
                         '1 of 1, on line {:,} of {:,}'.format(want + 1, len(lines)))
        self.assertEqual(page.script(
            "return document.querySelector('#results .found-line').textContent;"), lines[want])
        self.assertIn(pane_text(), ''.join(lines[want - 200:want + 200]))
        # The next find goes on from there, round to the start; a name that is not there is said so.
        page.script("document.querySelector('#results .found').textContent = '';")
        box.send_keys('\n')
        page.wait(lambda: ', on line ' in page.script(found))
        self.assertEqual(page.script(found),
                         '1 of 1, on line {:,} of {:,}'.format(want + 1, len(lines)))
        # A name that is not there is said so, and the line found before is no longer marked.
        box.clear()
        box.send_keys('no such name\n')
        page.wait(lambda: page.script(found) == 'Not found')
        self.assertIsNone(page.script("return document.querySelector('#results .found-line');"))
        # A run can be stopped, and the next file is listed all the same; the same file chosen again
        # is a run of its own.
        page.choose(path)
        page.element('stop').click()
        self.assertTrue(page.script("return document.getElementById('working').hidden;"))
        self.assertEqual(page.sections()[0]['state'], 'stopped')
        self.assertListsAsLinux(self.file('small.obj', record(0x80, b'\x05small')))

    def test_a_fault_in_the_worker_or_the_page_ends_the_run_with_a_message(self):
        # Planted through the page's own seam, for the first file listed after it is opened: while
        # the program runs (no listing to save), once its listing is whole, and in the page as it
        # shows the result (the listing saved all the same).
        sample = os.path.join(ARGS.source, 'examples', 'hello.obj')
        status, out, err = linux(sample)
        page = browser.Page(ARGS.web)
        try:
            for fault, saved in (('run', False), ('exit', True), ('show', True)):
                with self.subTest(fault=fault):
                    page.open(page.url + '?fault=' + fault)
                    got = page.list(sample)
                    self.assertEqual(got.state, 'failed')
                    self.assertIn('the fault that the test planted (%s)' % fault, got.exact)
                    self.assertEqual(got.download, out if saved else None)
                    self.assertTrue(got.outcome.startswith(
                        'Listed, but the page could not show' if saved else 'Not listed'))
                    # The page goes on.
                    self.assertListsAsLinux(sample, page)
        finally:
            page.close()

    def test_keyboard_phone_width_and_dark_scheme(self):
        page = browser.Page(ARGS.web)
        try:
            page.driver.execute_cdp_cmd('Emulation.setDeviceMetricsOverride', {
                'width': 360,
                'height': 740,
                'deviceScaleFactor': 2,
                'mobile': True
            })
            # A touch screen without a pointer, where nothing can be dropped: the page does not
            # offer it.
            page.driver.execute_cdp_cmd('Emulation.setTouchEmulationEnabled', {
                'enabled': True,
                'maxTouchPoints': 1
            })
            page.open()
            self.assertEqual(page.script(DROP_OFFERED), [True, False])
            # The picker is the first stop of the keyboard, and thumb-sized; a result takes the
            # focus.
            page.script("document.activeElement.blur();")
            page.driver.switch_to.active_element.send_keys('\t')
            self.assertEqual(page.script("return document.activeElement.id;"), 'file')
            picker = "return document.getElementById('file').getBoundingClientRect().height;"
            self.assertGreaterEqual(page.script(picker), 44)
            sample = os.path.join(ARGS.source, 'examples', 'hello.obj')
            got = page.list(sample, save=False)
            self.assertEqual(page.script("return document.activeElement.className;"), 'name')
            # The chooser says what is listed below it; one file has no summary.
            self.assertEqual(page.script(CHOSEN), [False, 'Listed below: hello.obj'])
            self.assertTrue(page.element('summary').get_attribute('hidden'))
            status, out, err = linux(sample)
            self.assertEqual((got.status, got.listing), (str(status), as_text(out)))
            # Nothing wider than the screen but the listing, which says that it scrolls sideways.
            self.assertLessEqual(
                page.script("return document.documentElement.scrollWidth;"),
                page.script("return document.documentElement.clientWidth;"))
            self.assertFalse(page.script("return document.querySelector('#results .cue').hidden;"))
            # Each result a region named by its heading; no label where ARIA allows none.
            self.assertEqual(page.script("""
                var s = document.querySelector('#results .result');
                var name = document.getElementById(s.getAttribute('aria-labelledby'));
                return [s.tagName, name.tagName,
                        document.querySelectorAll('pre[aria-label]').length,
                        s.querySelector('.listing').getAttribute('role')];"""),
                ['SECTION', 'H2', 0, 'region'])
            page.screenshot(os.path.join(ARGS.shots, 'page-phone.png'))
            light = page.script("return getComputedStyle(document.body).backgroundColor;")
            page.driver.execute_cdp_cmd('Emulation.setEmulatedMedia', {
                'features': [{'name': 'prefers-color-scheme', 'value': 'dark'}]
            })
            dark = page.script("return getComputedStyle(document.body).backgroundColor;")
            self.assertNotEqual(light, dark)
            page.screenshot(os.path.join(ARGS.shots, 'page-phone-dark.png'))
            self.assertEqual(page.console_errors(), [])
        finally:
            page.close()

    def test_many_files_at_a_glance(self):
        # Three files: a summary above them says what happened to each, with its count of names,
        # and leads to its section; sections fold away, and a short listing's box is no taller
        # than its lines. Screenshots of it on a desktop and a phone, light and dark.
        sample = os.path.join(ARGS.source, 'examples', 'hello.obj')
        notes = self.file('notes.txt', b'These are notes, not an object file.\r\n')
        noext = self.file('noext', record(0x80, b'\x05hello'))
        paths = [sample, notes, noext]
        page = browser.Page(ARGS.web)
        try:
            metrics = {'width': 1280, 'height': 800, 'deviceScaleFactor': 1, 'mobile': False}
            page.driver.execute_cdp_cmd('Emulation.setDeviceMetricsOverride', metrics)
            page.open()
            # The summary's heading takes the focus (saving a listing would move it to the link).
            page.list_all(paths, save=False)
            focused = page.script(SUMMARY)['focused']
            for path, got in zip(paths, page.results(len(paths))):
                self.assertLikeLinux(got, path)
            shown = page.script(SUMMARY)
            ids = shown['ids']
            self.assertEqual(shown['title'], '3 files: 1 listed, 2 not listed')
            self.assertEqual(shown['rows'], [
                ['hello.obj', '#' + ids[0], 'Listed', '9'],
                ['notes.txt', '#' + ids[1], 'Not an object file', ''],
                ['noext', '#' + ids[2], 'The program could not find the file by its name', ''],
            ])
            self.assertEqual((shown['hidden'], shown['open'], focused),
                             (False, [True, True, True], 'summary-title'))
            self.assertEqual(page.script(CHOSEN), [False, 'Listed below: 3 files'])
            # The sample's 16 lines in a box of their height, which does not scroll.
            box = page.script("""
                var b = document.querySelector('#results .listing');
                return [b.clientHeight, b.scrollHeight,
                        document.querySelector('#results .lines > div').offsetHeight];""")
            self.assertEqual(box[0], box[1])
            self.assertEqual(box[0], 16 * box[2])
            page.screenshot(os.path.join(ARGS.shots, 'summary.png'))
            # Every section folded: the listing is gone from the page. An entry of the summary
            # unfolds its section and brings it into the window.
            tall = page.script("return document.documentElement.scrollHeight;")
            page.element('fold-all').click()
            self.assertEqual(page.script(SUMMARY)['open'], [False, False, False])
            self.assertFalse(page.script(
                "return document.querySelector('#results .listing').checkVisibility();"))
            self.assertLess(page.script("return document.documentElement.scrollHeight;"), tall)
            page.driver.find_elements('css selector', '#summary-rows a')[2].click()
            page.wait(lambda: page.script("return location.hash;") == '#' + ids[2])
            self.assertEqual(page.script(SUMMARY)['open'], [False, False, True])
            top, bottom, height = page.script(
                "var r = document.getElementById(arguments[0]).getBoundingClientRect();"
                "return [r.top, r.bottom, innerHeight];", ids[2])
            self.assertGreaterEqual(top, 0)
            self.assertLessEqual(bottom, height)
            page.element('unfold-all').click()
            self.assertEqual(page.script(SUMMARY)['open'], [True, True, True])
            page.script("window.scrollTo(0, 0);")
            dark = {'features': [{'name': 'prefers-color-scheme', 'value': 'dark'}]}
            page.driver.execute_cdp_cmd('Emulation.setEmulatedMedia', dark)
            page.screenshot(os.path.join(ARGS.shots, 'summary-dark.png'))
            light = {'features': [{'name': 'prefers-color-scheme', 'value': 'light'}]}
            page.driver.execute_cdp_cmd('Emulation.setEmulatedMedia', light)
            phone = {'width': 360, 'height': 740, 'deviceScaleFactor': 2, 'mobile': True}
            page.driver.execute_cdp_cmd('Emulation.setDeviceMetricsOverride', phone)
            page.driver.execute_cdp_cmd('Emulation.setTouchEmulationEnabled', {
                'enabled': True, 'maxTouchPoints': 1})
            page.script("window.scrollTo(0, 0);")
            # Nothing wider than a phone's screen but the listing's box, which scrolls.
            self.assertLessEqual(page.script("return document.documentElement.scrollWidth;"), 360)
            page.screenshot(os.path.join(ARGS.shots, 'summary-phone.png'))
            page.driver.execute_cdp_cmd('Emulation.setEmulatedMedia', dark)
            page.screenshot(os.path.join(ARGS.shots, 'summary-phone-dark.png'))
            # One file: no summary.
            page.list(sample, save=False)
            self.assertTrue(page.script(SUMMARY)['hidden'])
            self.assertEqual(page.console_errors(), [])
        finally:
            page.close()

    def test_a_find_counts_its_matches_and_shows_each_in_the_window(self):
        # 300 names, 12 of them holding abc, in the third of three files, whose listing lies below
        # the window's fold when the reader has the find's form at the window's foot.
        names = [('S%03d_abc' if i % 25 == 0 else 'S%03d') % i for i in range(300)]
        path = self.file('spread.obj', names_object(names))
        status, out, err = linux(path)
        lines = as_text(out).splitlines(keepends=True)
        holds = [i for i, line in enumerate(lines) if 'abc' in line]
        self.assertEqual(len(holds), 12)
        page = browser.Page(ARGS.web)
        try:
            metrics = {'width': 1280, 'height': 800, 'deviceScaleFactor': 1, 'mobile': False}
            page.driver.execute_cdp_cmd('Emulation.setDeviceMetricsOverride', metrics)
            page.open()
            fixtures = os.path.join(ARGS.source, 'tests', 'fixtures')
            paths = [os.path.join(ARGS.source, 'examples', 'hello.obj'),
                     os.path.join(fixtures, 'two.obj'), path]
            got = page.list_all(paths)[2]
            self.assertEqual((got.status, got.errors, got.download), ('0', '', out))
            section = page.driver.find_elements('css selector', '#results .result')[2]
            page.script("""
                var s = arguments[0];
                s.querySelector('.find-text').focus({preventScroll: true});
                var form = s.querySelector('.find').getBoundingClientRect();
                window.scrollBy(0, form.bottom - innerHeight + 2);""", section)
            below = "return arguments[0].querySelector('.listing').getBoundingClientRect().top;"
            self.assertGreaterEqual(page.script(below, section),
                                    page.script("return innerHeight;"))

            found = "return arguments[0].querySelector('.found').textContent;"

            def shown(k, *keys, shift=False):
                """After the keys, match k of 12 is shown, marked, in the window."""
                before = page.script(found, section)
                if keys:
                    page.keys(*keys, shift=shift)
                else:
                    section.find_element('css selector', '.previous').click()
                page.wait(lambda: page.script(found, section) not in (before, 'Finding\u2026'))
                words = '{} of 12, on line {} of {}'.format(k + 1, holds[k] + 1, len(lines))
                self.assertEqual(page.script(found, section), words)
                line = page.script("""
                    var line = arguments[0].querySelector('.found-line');
                    var r = line.getBoundingClientRect();
                    return [line.textContent, r.top >= 0 && r.bottom <= innerHeight];""", section)
                self.assertEqual(line, [lines[holds[k]], True])

            shown(0, 'ABC', Keys.ENTER)
            shown(1, Keys.ENTER)
            shown(0, Keys.ENTER, shift=True)
            shown(11, Keys.ENTER, shift=True)  # round the start to the last
            shown(10)  # the Previous button
            page.script("arguments[0].querySelector('.find-text').focus();", section)
            shown(11, Keys.ENTER)
            shown(0, Keys.ENTER)  # round the end to the first
            # A miss after a hit: nothing stays marked, even where the last match was.
            page.keys('zz', Keys.ENTER)
            page.wait(lambda: page.script(found, section) == 'Not found')
            mark = "return arguments[0].querySelector('.found-line');"
            self.assertIsNone(page.script(mark, section))
            page.script("var b = arguments[0].querySelector('.listing');"
                        "b.scrollTop = b.scrollHeight; b.scrollTop = 0;", section)
            page.wait(lambda: page.script(
                "return arguments[0].querySelector('.lines').textContent;", section).startswith(
                    lines[0]))
            self.assertIsNone(page.script(mark, section))
            self.assertEqual(page.console_errors(), [])
        finally:
            page.close()

    def test_controls_of_direction_in_a_name_run_into_nothing_around_it(self):
        # A right-to-left override in a file's name and in a name it lists, closed by nothing: each
        # is shown in a direction of its own, so the words after it stay where they are.
        rlo = '\u202e'
        listed = self.file(rlo + 'gpj.obj', record(0x80, name_field(rlo + 'gpj.asm')) +
                           record(0x96, name_field(rlo + 'abc') + name_field('CODE')))
        refused = self.file(rlo + 'fdp.obj', b'These are notes, not an object file.\r\n')
        got = self.page.list_all([listed, refused], save=False)
        self.assertEqual([g.state for g in got], ['done', 'done'])
        status, out, err = linux(listed)
        self.assertEqual((got[0].status, got[0].listing), (str(status), as_text(out)))
        self.assertEqual(got[0].download_name, rlo + 'gpj.LST')
        status, out, err = linux(refused)
        self.assertEqual((got[1].status, got[1].errors), (str(status), as_text(err)))
        sections = self.page.driver.find_elements('css selector', '#results .result')
        self.assertEqual([s.find_element('css selector', '.name').text for s in sections],
                         [rlo + 'gpj.obj', rlo + 'fdp.obj'])
        # The link to save the listing, then the note beside it.
        link, name, note = self.page.script(WHERE + """
            var s = arguments[0];
            var link = s.querySelector('.download');
            return [where(link, 'Save the listing as '), where(link, arguments[1]),
                    where(s.querySelector('.note'), '(')];""", sections[0], rlo + 'gpj.LST')
        self.assertLessEqual(link[1], name[0] + 0.5)
        self.assertLessEqual(name[1], note[0] + 0.5)
        # The entry's two columns: the name, the bar, the name again.
        first, bar, second = self.page.script(WHERE + """
            var line = Array.prototype.find.call(arguments[0].querySelectorAll('.lines > div'),
                function(d) { return d.textContent.indexOf('abc') > 0; });
            return [where(line, arguments[1]), where(line, '|'), where(line, arguments[1], 1)];
            """, sections[0], rlo + 'abc')
        self.assertLessEqual(first[1], bar[0] + 0.5)
        self.assertLessEqual(bar[1], second[0] + 0.5)
        # The program's message: its words after the name.
        quoted, words = self.page.script(WHERE + """
            var pre = arguments[0].querySelector('.said-err');
            return [where(pre, arguments[1]), where(pre, "' is not an object file")];""",
            sections[1], rlo + 'FDP.OBJ')
        self.assertLessEqual(quoted[1], words[0] + 0.5)
        self.assertEqual(self.page.console_errors(), [])

    def test_opened_from_disk(self):
        self.page.open('file://' + os.path.abspath(os.path.join(ARGS.web, 'index.html')))
        try:
            self.assertListsAsLinux(os.path.join(ARGS.source, 'tests', 'fixtures', 'two.obj'))
        finally:
            self.page.open()

    def test_zz_desktop_screenshot_and_no_console_error(self):
        # Run last (unittest orders by name): every other case has used the page by then.
        sample = os.path.join(ARGS.source, 'examples', 'hello.obj')
        notes = self.file('notes.txt', b'These are notes, not an object file.\r\n')
        self.page.list_all([sample, notes])
        # With a pointer, files can be dropped, and the page says so.
        self.assertEqual(self.page.script(DROP_OFFERED), [False, True])
        self.page.script("window.scrollTo(0, 0);")
        self.page.screenshot(os.path.join(ARGS.shots, 'page.png'))
        self.assertEqual(self.page.console_errors(), [])


def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--web', required=True, help='the page: build/wasm/web')
    parser.add_argument('--linux', required=True, help='the Linux program: build/release/namlst')
    parser.add_argument('--source', required=True, help='the source tree')
    parser.add_argument('--shots', required=True, help='where the screenshots go')
    ARGS, rest = parser.parse_known_args()
    for key in ('web', 'linux', 'source', 'shots'):
        setattr(ARGS, key, os.path.abspath(getattr(ARGS, key)))
    if not os.access(ARGS.linux, os.X_OK):
        sys.exit('no Linux program at %s: build it first (cmake --preset release && '
                 'cmake --build --preset release)' % ARGS.linux)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == '__main__':
    main()

#!/usr/bin/python3
"""The page in a real browser: headless Chromium against the page served from 127.0.0.1.

  browser_test.py --web build/wasm/web --linux build/release/namlst --source . --shots build/wasm

Each file is listed through the page and compared, byte for byte through the download link, with
what the Linux program prints for it run by its own name in its own folder: the same standard
output, the same standard error and the same exit status, with the page's plain words for what
happened. Files are chosen through the picker, several at once, again after they change, and
dropped on the page; a million-name listing is shown a window of lines at a time, scrolled,
searched and saved whole; a fault planted in the worker or the page ends that file's run with a
message, and the page goes on. The page must load and run without a console error and work
opened from disk as well as served. Screenshots (page.png, and at a phone's width page-phone.png
and page-phone-dark.png in the dark scheme) are left in the --shots folder for a person to look
at.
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
    out = bytearray(record(0x80, b'\x08many.asm'))
    body = bytearray()
    for n in names:
        body += bytes([len(n)]) + n.encode()
        if len(body) > 1000:
            out += record(0x96, bytes(body))
            body.clear()
    out += record(0x96, bytes(body)) + record(0x8A, b'\x00')
    with open(path, 'wb') as f:
        f.write(out)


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
        paths = [self.file(name, data) for name, data in cases.items()]
        for path, got in zip(paths, self.page.list_all(paths)):
            with self.subTest(name=os.path.basename(path)):
                self.assertNotEqual(self.assertLikeLinux(got, path), 0)
                self.assertIsNone(got.windowed)  # no listing pane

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
        box.clear()
        box.send_keys('no such name\n')
        page.wait(lambda: page.script(found) == 'Not found')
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
            page.open()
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

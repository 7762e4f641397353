#!/usr/bin/python3
"""The page in a real browser: headless Chromium against the page served from 127.0.0.1.

  browser_test.py --web build/wasm/web --linux build/release/namlst --source . --shots build/wasm

Each file is listed through the page and compared, byte for byte through the download link, with
what the Linux program prints for it run by its own name in its own folder: the same standard
output, the same standard error and the same exit status. The page must load and run without a
console error, keep responding while a long listing is made, and work opened from disk as well
as served. Screenshots after a listing (page.png, and page-phone-dark.png at a phone's width in the
dark scheme) are left in the --shots folder for a person to look at.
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

    def assertListsAsLinux(self, path, page=None):
        page = page or self.page
        status, out, err = linux(path)
        got = page.list(path)
        self.assertEqual(got.status, str(status))
        self.assertEqual(got.errors, as_text(err))
        self.assertEqual(got.listing, as_text(out))
        base = os.path.basename(path)
        self.assertEqual(got.download_name, os.path.splitext(base)[0] + '.LST')
        self.assertEqual(got.download, out)
        return got, status

    def test_sample_and_fixtures_list_as_on_linux(self):
        fixtures = os.path.join(ARGS.source, 'tests', 'fixtures')
        paths = [os.path.join(ARGS.source, 'examples', 'hello.obj')]
        paths += sorted(os.path.join(fixtures, f) for f in os.listdir(fixtures) if f.endswith('.obj'))
        for path in paths:
            with self.subTest(path=os.path.relpath(path, ARGS.source)):
                got, status = self.assertListsAsLinux(path)
                self.assertEqual(status, 0)
                self.assertIn('Symbol Listing for ' + os.path.basename(path).upper(), got.listing)
        self.page.screenshot(os.path.join(ARGS.shots, 'page.png'))

    def test_bytes_beyond_ascii(self):
        # A name in the DOS code page (0x82 is e acute there) and a file name in UTF-8: the bytes
        # saved are the program's, and the screen shows each line in its own encoding.
        names = b'\x05caf\x82s\x04CODE'
        path = self.file('na\u00efve.obj', record(0x80, b'\x04na\xefv') + record(0x96, names))
        got, status = self.assertListsAsLinux(path)
        self.assertEqual(status, 0)
        self.assertIn('NA\u00efVE.OBJ', got.listing)
        self.assertIn('caf\u00e9s', got.listing)

    def test_what_is_no_object_file_gives_the_message_and_status_1(self):
        cases = {
            'notes.txt': b'This is not an object file.\r\n',
            'cut.obj': record(0x80, b'\x05hello')[:-1],  # a record cut short
            'noext': record(0x80, b'\x05hello'),  # listed as NOEXT.OBJ, which is not there
        }
        for name, data in cases.items():
            with self.subTest(name=name):
                got, status = self.assertListsAsLinux(self.file(name, data))
                self.assertEqual(status, 1)
                self.assertEqual(got.listing, '')
                self.assertIn("NAMLST: ", got.errors)

    def test_a_long_listing_keeps_the_page_responding(self):
        path = os.path.join(self.tmp.name, 'many.obj')
        many_names(path, 1000000)
        page = self.page
        page.script("document.getElementById('result').hidden = true;")
        page.choose(path)
        # The page runs script and shows that it is working while the listing is made.
        working = page.script(
            "var w = document.getElementById('working');"
            "return w.hidden ? null : document.getElementById('working-text').textContent;")
        self.assertIsNotNone(working, 'the listing ended before the page could look')
        self.assertIn('many.obj', working)
        page.wait(page.done, 300)
        self.assertEqual(page.element('status').text, '0')
        status, out, err = linux(path)
        self.assertEqual((status, err), (0, b''))
        self.assertEqual(page.save(page.element('download')), out)
        # A run can be stopped, and the next file is listed all the same.
        again = os.path.join(self.tmp.name, 'again.obj')
        os.link(path, again)  # the picker takes no notice of the same file chosen twice
        page.choose(again)
        page.element('stop').click()
        self.assertTrue(page.script("return document.getElementById('working').hidden;"))
        self.assertListsAsLinux(self.file('small.obj', record(0x80, b'\x05small')))
        self.assertEqual(page.element('result-heading').text, 'small.obj')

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
            # The picker is the first stop of the keyboard, and a result takes the focus.
            page.script("document.activeElement.blur();")
            page.driver.switch_to.active_element.send_keys('\t')
            self.assertEqual(page.script("return document.activeElement.id;"), 'file')
            light = page.script("return getComputedStyle(document.body).backgroundColor;")
            page.driver.execute_cdp_cmd('Emulation.setEmulatedMedia', {
                'features': [{'name': 'prefers-color-scheme', 'value': 'dark'}]
            })
            dark = page.script("return getComputedStyle(document.body).backgroundColor;")
            self.assertNotEqual(light, dark)
            sample = os.path.join(ARGS.source, 'examples', 'hello.obj')
            got = page.list(sample, save=False)
            self.assertEqual(page.script("return document.activeElement.id;"), 'result-heading')
            status, out, err = linux(sample)
            self.assertEqual((got.status, got.listing), (str(status), as_text(out)))
            # Nothing wider than the screen but the listing, which scrolls in its own box.
            self.assertLessEqual(
                page.script("return document.documentElement.scrollWidth;"),
                page.script("return document.documentElement.clientWidth;"))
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

    def test_zz_no_console_error(self):
        # Run last (unittest orders by name): every other case has used the page by then.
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

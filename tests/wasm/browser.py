"""The page in headless Chromium, for its test (browser_test.py) and its benchmark (bench/page.py).

Page(web_dir) serves web_dir from 127.0.0.1 on a port of its own and drives a Chromium of its own
(a new, empty profile; nothing fetched from the network) through chromedriver, with python3-selenium
(Debian's /usr/bin/python3). Chromium and chromedriver are found on PATH, or where the settings
NAMLST_CHROMIUM and NAMLST_CHROMEDRIVER say.
"""

import base64
import functools
import http.server
import os
import shutil
import tempfile
import threading
import time

from selenium import webdriver
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service

CHROMIUM_FLAGS = [
    '--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync'
]


def find_program(setting, names):
    path = os.environ.get(setting)
    if path:
        return path
    for name in names:
        found = shutil.which(name)
        if found:
            return found
    raise SystemExit('no %s on PATH; name it in %s' % (' or '.join(names), setting))


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


class Listed:
    """What the page showed for one file, in the file's section."""

    def __init__(self, shown, download, seconds):
        self.state = shown['state']  # done, failed or stopped
        self.outcome = shown['outcome']  # what happened, in plain words
        self.help = shown['help']  # the line under them on what to do, or ''
        self.status = shown['status']  # the exit status as the page gives it ('' when none)
        self.exact = shown['exact']  # the line that leads the program's own words
        self.errors = shown['errors']  # the text of standard error as shown
        self.listing = shown['listing']  # the listing pane's text, else standard output's as shown
        self.windowed = shown['windowed']  # the listing pane's lines in the page, and all its lines
        self.download_name = shown['downloadName']  # the name the link saves under, or None
        self.download = download  # the bytes it saved, or None when not asked for or not offered
        self.seconds = seconds  # from the choice of the files to all of them shown


# The sections of the page's results, as Listed takes them.
SECTIONS = """
return Array.prototype.map.call(document.querySelectorAll('#results .result'), function(s) {
  function text(sel) { var e = s.querySelector(sel); return e.hidden ? '' : e.textContent; }
  var part = s.querySelector('.listing-part');
  var link = s.querySelector('.download');
  var lines = s.querySelector('.lines');
  return {
    state: s.dataset.state,
    outcome: s.querySelector('.outcome').textContent,
    help: text('.help'),
    status: s.dataset.status || '',
    exact: s.querySelector('.said').hidden ? '' : s.querySelector('.exact').textContent,
    errors: text('.said-err'),
    listing: part.hidden ? text('.said-out') : lines.textContent,
    windowed: part.hidden ? null : [lines.children.length, s.querySelector('.space').offsetHeight],
    downloadName: s.querySelector('.save').hidden ? null : link.getAttribute('download'),
  };
});
"""

class Page:
    def __init__(self, web_dir):
        self.tmp = tempfile.TemporaryDirectory(prefix='namlst-page-')
        handler = functools.partial(QuietHandler, directory=web_dir)
        self.server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), handler)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        self.url = 'http://127.0.0.1:%d/index.html' % self.server.server_address[1]
        options = Options()
        options.binary_location = find_program('NAMLST_CHROMIUM',
                                                ['chromium', 'chromium-browser', 'google-chrome'])
        for flag in CHROMIUM_FLAGS:
            options.add_argument(flag)
        options.add_argument('--user-data-dir=' + os.path.join(self.tmp.name, 'profile'))
        options.add_argument('--window-size=1000,900')
        if os.geteuid() == 0:
            options.add_argument('--no-sandbox')  # Chromium's sandbox refuses to run as root
        options.set_capability('goog:loggingPrefs', {'browser': 'ALL'})
        service = Service(find_program('NAMLST_CHROMEDRIVER', ['chromedriver']))
        try:
            self.driver = webdriver.Chrome(service=service, options=options)
        except BaseException:
            self.server.shutdown()
            self.tmp.cleanup()
            raise
        self.downloads = 0

    def close(self):
        try:
            self.driver.quit()
        finally:
            self.server.shutdown()
            self.server.server_close()
            self.tmp.cleanup()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def open(self, url=None):
        self.driver.get(url or self.url)

    def element(self, id):
        return self.driver.find_element('id', id)

    def script(self, code, *args):
        return self.driver.execute_script(code, *args)

    def keys(self, *keys, shift=False):
        """Types the keys into the element that has the focus, as a user does (with Shift held
        down when shift), without scrolling the page to it as an element's send_keys would."""
        actions = ActionChains(self.driver)
        if shift:
            actions.key_down(Keys.SHIFT)
        actions.send_keys(*keys)
        if shift:
            actions.key_up(Keys.SHIFT)
        actions.perform()

    def choose(self, paths):
        """Chooses the files in the picker, as a user does."""
        if isinstance(paths, str):
            paths = [paths]
        self.element('file').send_keys('\n'.join(os.path.abspath(p) for p in paths))

    def drop(self, files):
        """Drops files, each a (name, bytes), on the page through a real DragEvent; returns whether
        the page took the dragover and the drop from the browser (their defaultPrevented)."""
        return self.script("""
            var data = new DataTransfer();
            arguments[0].forEach(function(f) {
              var bytes = Uint8Array.from(atob(f[1]), function(c) { return c.charCodeAt(0); });
              data.items.add(new File([bytes], f[0]));
            });
            var taken = ['dragover', 'drop'].map(function(type) {
              var e = new DragEvent(type, {bubbles: true, cancelable: true, dataTransfer: data});
              document.getElementById('drop').dispatchEvent(e);
              return e.defaultPrevented;
            });
            return taken;""", [[name, base64.b64encode(data).decode()] for name, data in files])

    def sections(self):
        return self.script(SECTIONS)

    def done(self, count):
        """Whether the page shows count sections and no run is under way."""
        shown = self.sections()
        finished = all(s['state'] in ('done', 'failed', 'stopped') for s in shown)
        return (self.script("return document.getElementById('working').hidden;") and
                len(shown) == count and finished)

    def wait(self, what, timeout=120):
        end = time.monotonic() + timeout
        while not what():
            if time.monotonic() > end:
                raise AssertionError('the page did not finish in %d s' % timeout)
            time.sleep(0.01)

    def results(self, count, save=True, timeout=120, start=None):
        """Waits for count sections to be shown; with save, saves each listing through its link."""
        start = start or time.monotonic()
        self.wait(lambda: self.done(count), timeout)
        seconds = time.monotonic() - start
        got = []
        for i, shown in enumerate(self.sections()):
            saved = None
            if save and shown['downloadName'] is not None:
                saved = self.save(self.links()[i])
            got.append(Listed(shown, saved, seconds))
        return got

    def links(self):
        return self.driver.find_elements('css selector', '#results .result .download')

    def list_all(self, paths, save=True, timeout=120):
        """Lists the files through the page's picker, all at once."""
        self.script("document.getElementById('results').textContent = '';")
        start = time.monotonic()
        self.choose(paths)
        return self.results(len(paths), save, timeout, start)

    def list(self, path, save=True, timeout=120):
        """Lists one file through the picker; with save, saves its listing through the link."""
        return self.list_all([path], save, timeout)[0]

    def save(self, link):
        """Clicks the download link and returns the bytes of the file it saved."""
        self.downloads += 1
        into = os.path.join(self.tmp.name, 'downloads-%d' % self.downloads)
        os.mkdir(into)
        self.driver.execute_cdp_cmd('Browser.setDownloadBehavior', {
            'behavior': 'allow',
            'downloadPath': into
        })
        link.click()
        want = os.path.join(into, link.get_attribute('download'))

        def saved():
            return os.path.exists(want) and not any(
                f.endswith('.crdownload') for f in os.listdir(into))

        self.wait(saved, 60)
        with open(want, 'rb') as f:
            return f.read()

    def console_errors(self):
        return [e for e in self.driver.get_log('browser') if e['level'] == 'SEVERE']

    def screenshot(self, path):
        """A PNG of the whole page, below the window's height too."""
        os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
        size = self.driver.execute_cdp_cmd('Page.getLayoutMetrics', {})['cssContentSize']
        shot = self.driver.execute_cdp_cmd('Page.captureScreenshot', {
            'format': 'png',
            'captureBeyondViewport': True,
            'clip': {'x': 0, 'y': 0, 'width': size['width'], 'height': size['height'], 'scale': 1}
        })
        with open(path, 'wb') as f:
            f.write(base64.b64decode(shot['data']))

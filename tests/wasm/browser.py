"""The page in headless Chromium, for its test (browser_test.py) and its benchmark (bench/page.py).

Page(web_dir) serves web_dir from 127.0.0.1 on a port of its own and drives a Chromium of its own
(a new, empty profile; nothing fetched from the network) through chromedriver, with python3-selenium
(Debian's /usr/bin/python3). Chromium and chromedriver are found on PATH, or where the settings
NAMLST_CHROMIUM and NAMLST_CHROMEDRIVER say.
"""

import functools
import http.server
import os
import shutil
import tempfile
import threading
import time

from selenium import webdriver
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
    """What the page showed for one file."""

    def __init__(self, status, errors, listing, download_name, download, seconds):
        self.status = status  # the text of #status
        self.errors = errors  # the text of the standard error block
        self.listing = listing  # the text of #listing
        self.download_name = download_name  # the name the link saves under
        self.download = download  # the bytes it saved, or None when not asked for
        self.seconds = seconds  # from the choice of the file to the status shown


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

    def choose(self, path):
        """Chooses the file in the picker, as a user does."""
        self.element('file').send_keys(os.path.abspath(path))

    def done(self):
        """Whether the page shows a result and no run is under way."""
        return self.script(
            "return document.getElementById('working').hidden &&"
            " !document.getElementById('result').hidden;")

    def wait(self, what, timeout=120):
        end = time.monotonic() + timeout
        while not what():
            if time.monotonic() > end:
                raise AssertionError('the page did not finish in %d s' % timeout)
            time.sleep(0.01)

    def list(self, path, save=True, timeout=120):
        """Lists the file through the page; with save, saves the listing through its link."""
        self.script("document.getElementById('result').hidden = true;")
        start = time.monotonic()
        self.choose(path)
        self.wait(self.done, timeout)
        seconds = time.monotonic() - start
        link = self.element('download')
        name = link.get_attribute('download')
        saved = self.save(link) if save and link.is_displayed() else None
        text = "return document.getElementById(arguments[0]).textContent;"
        return Listed(self.script(text, 'status'), self.script(text, 'errors'),
                      self.script(text, 'listing'), name, saved, seconds)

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
        os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
        self.driver.save_screenshot(path)

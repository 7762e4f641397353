#!/usr/bin/python3
"""The page's figures: its size, and the time to list the sample and a 1 M-name file in headless
Chromium, against the native program and namlst.js under Node, with the longest task that the
page's main thread ran meanwhile.

  bench/page.py [--runs 5]

Needs the release and wasm builds (cmake --preset release && cmake --build --preset release;
cmake --preset wasm && cmake --build --preset wasm) and, like tests/wasm/browser_test.py, Chromium,
chromedriver and python3-selenium (Debian's /usr/bin/python3). The 1 M-name file is made with
build/release/bench/gen_omf -n 1010000 -d 1000000 into build/bench-page/ and kept there.

Each time is the median of the runs, taken in turn, so that all meet the same load: the native
program and namlst.js with standard output on a file, from the start of the process to its end,
and beside them Node starting and ending alone (node -e 0); the page from the choice of the file to
the listing shown (the page's own measure: the file read, a worker started, the program
instantiated and run, the listing indexed and put into the page), each run in a fresh worker of a
page loaded once, with the medians of its steps; then the median time of a find through the
listing for a name that it does not hold (the find goes through it all, to count the matches).
The longest task is the longest that a PerformanceObserver for long tasks saw on the page's main
thread in any run (it sees those of 50 ms and more: none means that every task was shorter).
"""

import argparse
import gzip
import json
import os
import statistics
import subprocess
import sys
import time

SRC = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(SRC, 'tests', 'wasm'))
import browser  # noqa: E402


# Keeps the duration of every long task of the page's main thread, from the page's start on.
LONG_TASKS = """
window.namlstLongTasks = [];
new PerformanceObserver(function(list) {
  list.getEntries().forEach(function(e) { window.namlstLongTasks.push(e.duration); });
}).observe({type: 'longtask'});
"""


# A find of a name that no listing holds, in the first file's section; and what the find says.
FIND = """
var input = document.querySelector('#results .find-text');
input.value = 'no such name ' + Math.random();
window.namlstFind = performance.now();
input.form.requestSubmit();
"""
FOUND = "return document.querySelector('#results .found').textContent;"


def timed(cmd, path):
    with open(os.path.join(os.path.dirname(path), 'out.lst'), 'wb') as out:
        start = time.perf_counter()
        subprocess.run(cmd + [os.path.basename(path)], cwd=os.path.dirname(path), stdout=out,
                       check=True)
        return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--runs', type=int, default=5)
    parser.add_argument('--web', default=os.path.join(SRC, 'build', 'wasm', 'web'))
    parser.add_argument('--node-program', default=os.path.join(SRC, 'build', 'wasm', 'namlst.js'))
    parser.add_argument('--native', default=os.path.join(SRC, 'build', 'release', 'namlst'))
    parser.add_argument('--gen', default=os.path.join(SRC, 'build', 'release', 'bench', 'gen_omf'))
    parser.add_argument('--data', default=os.path.join(SRC, 'build', 'bench-page'))
    args = parser.parse_args()

    files = sorted(os.listdir(args.web))
    raw = sum(os.path.getsize(os.path.join(args.web, f)) for f in files)
    packed = sum(
        len(gzip.compress(open(os.path.join(args.web, f), 'rb').read(), 9)) for f in files)
    print('page: %d files, %d bytes (%d gzipped): %s' % (len(files), raw, packed, ' '.join(
        '%s %d' % (f, os.path.getsize(os.path.join(args.web, f))) for f in files)))

    os.makedirs(args.data, exist_ok=True)
    big = os.path.join(args.data, 'million.obj')
    if not os.path.exists(big):
        subprocess.run([args.gen, '-n', '1010000', '-d', '1000000', big], check=True)
    sample = os.path.join(args.data, 'hello.obj')
    with open(os.path.join(SRC, 'examples', 'hello.obj'), 'rb') as f, open(sample, 'wb') as g:
        g.write(f.read())

    node = ['node', args.node_program]
    with browser.Page(args.web) as page:
        page.driver.execute_cdp_cmd('Page.addScriptToEvaluateOnNewDocument', {'source': LONG_TASKS})
        page.open()
        load = page.script("var t = performance.getEntriesByType('navigation')[0];"
                           "return t.loadEventEnd - t.startTime;")
        print('page loaded in %.0f ms' % load)
        for path in (sample, big):
            times = {'native': [], 'node': [], 'node alone': [], 'page': []}
            steps = {}
            longest = 0
            for run in range(args.runs):
                times['native'].append(timed([args.native], path))
                times['node'].append(timed(node, path))
                times['node alone'].append(timed(['node', '-e', '0', '--'], path))
                page.script("window.namlstLongTasks = [];")
                got = page.list(path, save=False, timeout=600)
                if got.status != '0':
                    raise SystemExit('the page gave status %s for %s' % (got.status, path))
                section = "return document.querySelector('#results .result').dataset[arguments[0]];"
                times['page'].append(float(page.script(section, 'ms')) / 1000)
                for step, ms in json.loads(page.script(section, 'steps')).items():
                    steps.setdefault(step, []).append(ms)
                longest = max([longest] + page.script("return window.namlstLongTasks;"))
            med = {k: statistics.median(v) * 1000 for k, v in times.items()}
            print('%-12s native %.1f ms  namlst.js %.1f ms (Node alone %.1f ms)  page %.1f ms' %
                  (os.path.basename(path), med['native'], med['node'], med['node alone'],
                   med['page']))
            # The aims, on the 1 M-name file: 1.5x native for each, a longest task of 50 ms.
            print('%-12s   namlst.js %.2fx native, page %.2fx native; longest task %s' %
                  ('', med['node'] / med['native'], med['page'] / med['native'],
                   '%.0f ms' % longest if longest else 'none of 50 ms or more'))
            print('%-12s   page steps: %s' % ('', ', '.join(
                '%s %.1f ms' % (k, statistics.median(v)) for k, v in steps.items())))
            # The find goes through the whole listing each time, to count its matches: a name that
            # is not there, from the submit to "Not found".
            finds = []
            page.script("window.namlstLongTasks = [];")
            for run in range(args.runs):
                page.script(FIND)
                page.wait(lambda: page.script(FOUND) == 'Not found', 600)
                finds.append(page.script("return performance.now() - window.namlstFind;"))
            longest = max([0] + page.script("return window.namlstLongTasks;"))
            print('%-12s   find through the listing %.1f ms; longest task %s' % (
                '', statistics.median(finds),
                '%.0f ms' % longest if longest else 'none of 50 ms or more'))
        if page.console_errors():
            raise SystemExit('console errors: %s' % page.console_errors())
    print('load average: %.1f %.1f %.1f' % os.getloadavg())


if __name__ == '__main__':
    main()

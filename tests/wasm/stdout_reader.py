"""Runs a program with its standard output on what Node can't give a child process, for the wasm
build's process runner (tests/wasm/process.cpp): a terminal, a socket, a handle left non-blocking,
a reader that pauses or that has gone. What the program writes there is copied to this helper's
standard output; its standard error is this helper's, and its exit status (or the signal that
ended it) becomes this helper's own.

    stdout_reader.py [--pty] [--socket] [--non-blocking] [--pauses N] [--reader-gone]
                     [--reader-goes-when-full] [--timeout-ms MS] -- PROGRAM ARGS...

--pty: a pseudo-terminal with output processing off, so that the bytes reach the reader as written;
--socket: one end of a socket pair; else a pipe. --non-blocking: the program's end left O_NONBLOCK,
as another program that shares it may leave it. --pauses N: N times, once it has read a few KiB
more, the reader pauses until the program waits in a call (it sleeps: while it writes, the only
wait is for room) or has ended; then it reads on. --reader-gone: the reader's end is closed before
the program starts; --reader-goes-when-full: the reader reads nothing and closes its end, with the
program's bytes unread, once the program has written some and waits to write more (a socket's
writer then meets ECONNRESET, a pipe's EPIPE). --timeout-ms: the program is killed (SIGKILL) after
so long.
"""

import argparse
import array
import fcntl
import os
import pty
import select
import signal
import socket
import subprocess
import sys
import termios
import time
import tty


def state(pid):
    """The process's state as /proc gives it (S while it sleeps in a call), or '?'."""
    try:
        with open('/proc/%d/stat' % pid) as f:
            stat = f.read()
    except OSError:
        return '?'
    close = stat.rfind(')')
    return stat[close + 2] if close >= 0 and close + 2 < len(stat) else '?'


def unread(fd):
    """The bytes that wait to be read on fd."""
    n = array.array('i', [0])
    fcntl.ioctl(fd, termios.FIONREAD, n)
    return n[0]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--pty', action='store_true')
    ap.add_argument('--socket', action='store_true')
    ap.add_argument('--non-blocking', action='store_true')
    ap.add_argument('--pauses', type=int, default=0)
    ap.add_argument('--reader-gone', action='store_true')
    ap.add_argument('--reader-goes-when-full', action='store_true')
    ap.add_argument('--timeout-ms', type=int, default=30000)
    ap.add_argument('command', nargs=argparse.REMAINDER)
    opt = ap.parse_args()
    command = opt.command[1:] if opt.command[:1] == ['--'] else opt.command

    if opt.pty:
        reader, writer = pty.openpty()
        tty.setraw(writer)
    elif opt.socket:
        a, b = socket.socketpair()
        reader, writer = a.detach(), b.detach()
    else:
        reader, writer = os.pipe()
    if opt.non_blocking:
        os.set_blocking(writer, False)
    if opt.reader_gone:
        os.close(reader)
        reader = -1
    child = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=writer)
    os.close(writer)  # the reader then meets the end when the program's copy closes

    out = sys.stdout.buffer
    deadline = time.monotonic() + opt.timeout_ms / 1000
    got, pause_at, pauses, paused = 0, 4096, opt.pauses, False
    while reader >= 0:
        if time.monotonic() >= deadline:
            child.kill()
            break
        if opt.reader_goes_when_full:
            # Sleeping with bytes written: Node sleeps at times as it starts, too.
            if (unread(reader) > 0 and state(child.pid) == 'S') or child.poll() is not None:
                break
            time.sleep(0.002)
            continue
        if not paused and pauses > 0 and got >= pause_at:
            paused = True
        elif paused and (state(child.pid) == 'S' or child.poll() is not None):
            paused, pauses, pause_at = False, pauses - 1, got + 4096
        if paused:
            time.sleep(0.002)
            continue
        if not select.select([reader], [], [], 0.05)[0]:
            continue
        try:
            data = os.read(reader, 65536)
        except OSError:  # a terminal whose program's end has closed: its end
            data = b''
        if not data:
            break
        out.write(data)
        got += len(data)
    if reader >= 0:
        os.close(reader)
    try:
        status = child.wait(max(0.1, deadline - time.monotonic()))
    except subprocess.TimeoutExpired:
        child.kill()
        status = child.wait()
    out.flush()
    if status < 0:
        signal.signal(-status, signal.SIG_DFL)
        os.kill(os.getpid(), -status)
    sys.exit(status)


if __name__ == '__main__':
    main()

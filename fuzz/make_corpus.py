#!/usr/bin/env python3
"""Writes the crafted seeds of fuzz/corpus/ (the sample object is copied from examples/)."""
import os
import shutil
import sys

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "corpus")


def rec(rtype, body):
    length = len(body) + 1
    r = bytes([rtype, length & 0xFF, length >> 8]) + body
    return r + bytes([(-sum(r)) & 0xFF])


def name(s):
    b = s.encode("latin-1")
    return bytes([len(b)]) + b


def lnames(*names):
    return rec(0x96, b"".join(name(n) for n in names))


def extdef(*names):
    return rec(0x8C, b"".join(name(n) + b"\x00" for n in names))


def pubdef(group, segment, *names):
    body = bytes([group, segment]) + (b"\x00\x00" if group == 0 == segment else b"")
    return rec(0x90, body + b"".join(name(n) + b"\x00\x00\x00" for n in names))


seeds = {
    "empty": b"",
    "theadr": rec(0x80, name("t.asm")),
    "all-kinds": rec(0x80, name("m.asm")) + lnames("", "CODE", "code", "DATA")
    + extdef("_b", "_A", "_a") + pubdef(0, 0, "zeta", "Alpha") + pubdef(1, 1, "x")
    + rec(0x8A, b"\x00"),
    "two-modules": rec(0x80, name("one")) + pubdef(1, 1, "p1") + rec(0x8A, b"\x00")
    + rec(0x80, name("two")) + pubdef(1, 1, "P1", "p2") + rec(0x8A, b"\x00"),
    "skipped": rec(0x88, b"\x00\x00hi") + rec(0x98, b"\x60\x10\x00\x02\x03\x01")
    + rec(0x91, b"\x01\x01" + name("pub32") + b"\x00\x00\x00\x00\x00") + rec(0xA0, b"\x01\x00\x00ab"),
    "long-names": lnames("N" * 255, "n" * 24, "m" * 25, "o" * 26),
    # A long record leaves its bytes in the buffer; the short one after it reads on into them.
    "stale-buffer": lnames(*["name%04d" % i for i in range(900)]) + rec(0x96, b"\x0cABC"),
    "full-body": rec(0x96, (name("X" * 254) * 33)[:8192]),
    "too-large": rec(0x90, b"\x01\x01" + b"\xff" * 8190),
    "short-length": bytes([0x96, 0x05, 0x00, 0x03]) + b"AB",
    "length-zero": bytes([0x80, 0x00, 0x00]),
}

os.makedirs(out, exist_ok=True)
for key, data in seeds.items():
    with open(os.path.join(out, key + ".obj"), "wb") as f:
        f.write(data)
shutil.copy(os.path.join(here, "..", "examples", "hello.obj"), os.path.join(out, "hello.obj"))
print("wrote %d seeds to %s" % (len(seeds) + 1, out), file=sys.stderr)

#!/usr/bin/env python3
"""Write the seed corpus of each fuzz target from the case files.

Usage: tests/fuzz/seeds.py OUTDIR

OUTDIR/NAME/ receives the seeds of fuzz_NAME: every case script (parse), every word of them
(expand, with each way of expanding), the text of each $((...)) and ((...)) (arith), history
files built from the scripts' lines (histload), and the print and printf command lines split
into NUL-separated words (print).
"""

import glob
import hashlib
import os
import re
import shlex
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
CASES = os.path.join(HERE, "..", "cases")
sys.path.insert(0, CASES)
import run_cases  # noqa: E402


def put(d, data):
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, hashlib.sha1(data).hexdigest()[:16]), "wb") as f:
        f.write(data)


def arith_texts(script):
    out = []
    for m in re.finditer(r"\$?\(\(", script):
        depth, i = 2, m.end()
        while i < len(script) and depth:
            depth += {"(": 1, ")": -1}.get(script[i], 0)
            i += 1
        if not depth:
            out.append(script[m.end():i - 2])
    return out


def main():
    out = sys.argv[1]
    scripts = []
    for path in sorted(glob.glob(os.path.join(CASES, "*.t"))):
        for case in run_cases.parse_file(path):
            scripts.append(case.script)
    lines = [l for s in scripts for l in s.splitlines() if l.strip()]
    for s in scripts:
        b = s.encode("utf-8", "surrogateescape")
        if b"\0" not in b:
            put(os.path.join(out, "parse"), b)
    for n, l in enumerate(lines):
        for w in l.split():
            put(os.path.join(out, "expand"), bytes([n % 8]) + w.encode("utf-8", "surrogateescape"))
        if " == " in l or "#" in l:
            put(os.path.join(out, "expand"), bytes([0x80 | (n & 1)]) +
                l.replace(" == ", "\n", 1).encode("utf-8", "surrogateescape"))
    for s in scripts:
        for t in arith_texts(s):
            put(os.path.join(out, "arith"), t.encode("utf-8", "surrogateescape"))
    for k in range(0, len(lines), 7):
        recs = b""
        for n, l in enumerate(lines[k:k + 7]):
            num = (k + n + 1) if k % 3 else (k * 5 + n * (k % 4))
            recs += b"\xff" + struct.pack(">I", num) + l.encode("utf-8", "surrogateescape") + b"\0"
        put(os.path.join(out, "histload"), bytes([k % 64]) + recs)
    for l in lines:
        l = l.strip()
        if not re.match(r"(print|printf)\b", l):
            continue
        try:
            words = shlex.split(l.split("|")[0].split(";")[0])
        except ValueError:
            continue
        sel = b"\x01" if words[0] == "printf" else b"\x00"
        put(os.path.join(out, "print"), sel + b"\0".join(w.encode("utf-8", "surrogateescape")
                                                          for w in words[1:]))
    for name in ("parse", "expand", "arith", "histload", "print"):
        d = os.path.join(out, name)
        print("%s: %d seeds" % (name, len(os.listdir(d)) if os.path.isdir(d) else 0))


if __name__ == "__main__":
    main()

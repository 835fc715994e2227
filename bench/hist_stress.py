#!/usr/bin/env python3
"""Many interactive shells append to one history file at once; check that none is lost.

Usage: bench/hist_stress.py [--shell=PATH] [--shells=16] [--commands=1000]

The file starts with more records than HISTSIZE, and the shells start one after another, each
once the one before has appended its first command, so every shell rewrites (compacts) the file
at its start under the others; then all of them append at once. HISTSIZE is large enough to keep every new command, so at the end the file
must hold each of the shells x commands commands exactly once, no history number twice, and a
shell started afterwards must list every one of them.
Prints "N of M commands kept, numbers unique" and exits 0 when nothing was lost.
"""

import argparse
import os
import struct
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def records(data):
    """(number, text) of every whole record after the magic bytes."""
    if data[:2] != b"\xab\xcd":
        raise SystemExit("history file lacks its magic bytes")
    out = []
    pos = 2
    while True:
        mark = data.find(b"\xff", pos)
        if mark < 0 or len(data) - mark < 6:
            break
        nul = data.find(b"\0", mark + 5)
        if nul < 0:
            break
        out.append((struct.unpack(">I", data[mark + 1:mark + 5])[0], data[mark + 5:nul]))
        pos = nul + 1
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--shell", default=os.path.join(ROOT, "build", "vell"))
    ap.add_argument("--shells", type=int, default=16)
    ap.add_argument("--commands", type=int, default=1000)
    args = ap.parse_args()
    total = args.shells * args.commands
    histsize = total + 100
    with tempfile.TemporaryDirectory(prefix="hist_stress.") as d:
        hf = os.path.join(d, "hf")
        with open(hf, "wb") as f:
            f.write(b"\xab\xcd")
            for n in range(1, histsize + 51):
                f.write(b"\xff" + struct.pack(">I", n) + b": old-%d\0" % n)
        env = {"PATH": "/usr/bin:/bin", "HOME": d, "HISTFILE": hf,
               "HISTSIZE": str(histsize), "PS1": "", "LC_ALL": "C"}
        procs = []
        for k in range(args.shells):
            script = os.path.join(d, "cmds.%d" % k)
            started = os.path.join(d, "started.%d" % k)
            go = os.path.join(d, "go")
            with open(script, "w") as f:
                f.write(": s%d-0; : >%s; until [ -e %s ]; do sleep 0.01; done\n"
                        % (k, started, go))
                for i in range(1, args.commands):
                    f.write(": s%d-%d\n" % (k, i))
            with open(script) as stdin:
                procs.append(subprocess.Popen([args.shell, "-i"], stdin=stdin,
                                              stdout=subprocess.DEVNULL,
                                              stderr=subprocess.DEVNULL, env=env, cwd=d))
            # The next shell starts once this one has appended, so it finds the file over
            # HISTSIZE and rewrites it under all the shells that wait.
            deadline = time.time() + 60
            while not os.path.exists(started) and procs[-1].poll() is None:
                if time.time() > deadline:
                    raise SystemExit("shell %d did not start" % k)
                time.sleep(0.002)
        open(os.path.join(d, "go"), "w").close()
        for p in procs:
            p.wait()
        with open(hf, "rb") as f:
            recs = records(f.read())
        listed = subprocess.run([args.shell, "-i"], input=b"fc -ln 1\n", capture_output=True,
                                env=env, cwd=d).stdout.splitlines()
    numbers = [n for n, _ in recs]
    dup_numbers = len(numbers) - len(set(numbers))
    want = {b": s%d-%d" % (k, i) for k in range(args.shells) for i in range(args.commands)}
    seen = {}
    for _, text in recs:
        word = text.split(b";")[0]
        if word in want:
            seen[word] = seen.get(word, 0) + 1
    dup_texts = sum(c - 1 for c in seen.values())
    kept = len(seen)
    shown = len({line.strip().split(b";")[0] for line in listed} & want)
    good = kept == total and shown == total and dup_numbers == 0 and dup_texts == 0
    if good:
        print("%d of %d commands kept, numbers unique" % (kept, total))
    else:
        print("%d of %d commands kept, %d listed by a new shell, %d numbers used twice, "
              "%d commands stored twice" % (kept, total, shown, dup_numbers, dup_texts))
    return 0 if good else 1


if __name__ == "__main__":
    sys.exit(main())

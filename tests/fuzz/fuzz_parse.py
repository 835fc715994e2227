#!/usr/bin/env python3
"""Mutation fuzzer for the parser: feeds mutated scripts to `vell -n`.

Usage:
  fuzz_parse.py --shell=build-asan/vell [--iterations=N] [--seed=S]
                [--timeout=SECONDS] [--jobs=N] [--out=DIR] [FIXTURE...]

Build the shell with -DVELL_SANITIZE=ON for this; the fuzzer sets
ASAN_OPTIONS=detect_leaks=1 (unless already set) so that leaks count too.
The inputs are the scripts in tests/fixtures/parse/ (or the FIXTURE files
given).  Each iteration takes one or two of them, applies a few random
mutations (byte flips, deletions, duplications, splices between fixtures,
insertion of shell punctuation and keywords, deep nesting, NUL and
invalid UTF-8 bytes) and runs `vell -n FILE` with a time limit.

A run counts as a failure when the shell
  - is killed by a signal or exits with a status other than 0, 1 or 2,
  - runs longer than the time limit (a hang),
  - writes a sanitizer report ("ERROR: AddressSanitizer", "runtime error:",
    "LeakSanitizer") or an internal error ("internal error:") to stderr.
Each failing input is saved in DIR (default ./fuzz-failures) as
<kind>-<n>.sh together with the shell's stderr in <kind>-<n>.err; re-run
one with `vell -n DIR/<kind>-<n>.sh`.  The exit status is 1 when any
failure was found.  The fuzzer is not part of ctest: run it by hand, e.g.
  python3 tests/fuzz/fuzz_parse.py --shell=build-qa-asan/vell --iterations=5000 -j8
"""

import argparse
import concurrent.futures
import os
import random
import subprocess
import sys
import tempfile

TOKENS = [
    b"(", b")", b"{", b"}", b"((", b"))", b"$(", b"$((", b"${", b"`", b"'",
    b'"', b"\\", b";", b";;", b";&", b";|", b"&", b"&&", b"||", b"|", b"|&",
    b"<", b">", b">>", b"<<", b"<<-", b"<<<", b"<&", b">&", b"&>", b"<>",
    b"\n", b" ", b"\t", b"#", b"[[", b"]]", b"[", b"]", b"=", b"+=", b"!",
    b"if", b"then", b"elif", b"else", b"fi", b"while", b"until", b"do",
    b"done", b"for", b"in", b"case", b"esac", b"select", b"function",
    b"time", b"coproc", b"${ ", b"${|", b"$'", b"@(", b"*(", b"+(", b"?(",
    b"!(", b"EOF\n", b"<<EOF\n", b"x=(", b"a[", b"~", b"*", b"?", b"%", b"$",
    b"\x00", b"\xff", b"\xc3", b"\xe2\x82", b"\xf0\x9f\x98\x80",
]


def mutate(data, others, rng):
    data = bytearray(data)
    for _ in range(rng.randint(1, 6)):
        op = rng.randrange(8)
        pos = rng.randint(0, len(data))
        if op == 0 and data:  # flip a byte
            p = rng.randrange(len(data))
            data[p] = rng.randrange(256)
        elif op == 1 and data:  # delete a range
            end = min(len(data), pos + rng.randint(1, 40))
            del data[pos:end]
        elif op == 2 and data:  # duplicate a range
            start = rng.randrange(len(data))
            chunk = data[start:start + rng.randint(1, 80)]
            data[pos:pos] = chunk
        elif op == 3:  # insert a token
            data[pos:pos] = rng.choice(TOKENS)
        elif op == 4 and others:  # splice a piece of another fixture
            other = rng.choice(others)
            if other:
                start = rng.randrange(len(other))
                data[pos:pos] = other[start:start + rng.randint(1, 200)]
        elif op == 5:  # deep nesting of one opener
            opener, closer = rng.choice([(b"( ", b" )"), (b"$(", b")"), (b"{ ", b";}"),
                                         (b"$((", b"))"), (b"${x:-", b"}"),
                                         (b"\"$(", b")\""), (b"if :; then ", b"; fi")])
            n = rng.choice([10, 100, 1000, 5000])
            body = opener * n + b"true" + (closer * n if rng.random() < 0.7 else b"")
            data[pos:pos] = body
        elif op == 6 and data:  # truncate
            del data[pos:]
        else:  # a long run of one byte
            data[pos:pos] = bytes([rng.choice(b"x\\'\"$({\n")]) * rng.choice([1, 100, 70000])
    return bytes(data)


def run_one(shell, data, timeout, workdir):
    fd, path = tempfile.mkstemp(suffix=".sh", dir=workdir)
    with os.fdopen(fd, "wb") as f:
        f.write(data)
    try:
        proc = subprocess.run([shell, "-n", path], stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                              timeout=timeout, cwd=workdir)
    except subprocess.TimeoutExpired:
        return "hang", b""
    finally:
        os.unlink(path)
    err = proc.stderr
    if proc.returncode < 0:
        return "signal%d" % -proc.returncode, err
    if b"AddressSanitizer" in err or b"LeakSanitizer" in err or b"runtime error:" in err:
        return "sanitizer", err
    if b"internal error:" in err:
        return "internal", err
    if proc.returncode not in (0, 1, 2):
        return "status%d" % proc.returncode, err
    return None, err


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--shell", required=True)
    ap.add_argument("--iterations", type=int, default=2000)
    ap.add_argument("--seed", type=int, default=None)
    ap.add_argument("--timeout", type=float, default=10.0)
    ap.add_argument("-j", "--jobs", type=int, default=os.cpu_count() or 2)
    ap.add_argument("--out", default="fuzz-failures")
    ap.add_argument("fixtures", nargs="*")
    args = ap.parse_args()

    files = args.fixtures or sorted(
        os.path.join(here, "..", "fixtures", "parse", n)
        for n in os.listdir(os.path.join(here, "..", "fixtures", "parse")))
    corpus = [open(p, "rb").read() for p in files]
    seed = args.seed if args.seed is not None else random.randrange(1 << 30)
    print("seed %d, %d fixtures, %d iterations" % (seed, len(corpus), args.iterations))
    os.environ.setdefault("ASAN_OPTIONS", "detect_leaks=1")
    shell = os.path.abspath(args.shell)
    os.makedirs(args.out, exist_ok=True)

    rng = random.Random(seed)
    inputs = [mutate(rng.choice(corpus), corpus, rng) for _ in range(args.iterations)]
    failures = 0
    with tempfile.TemporaryDirectory() as workdir, \
            concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        futures = {pool.submit(run_one, shell, d, args.timeout, workdir): d for d in inputs}
        for n, fut in enumerate(concurrent.futures.as_completed(futures)):
            kind, err = fut.result()
            if kind is None:
                continue
            failures += 1
            base = os.path.join(args.out, "%s-%d" % (kind, n))
            with open(base + ".sh", "wb") as f:
                f.write(futures[fut])
            with open(base + ".err", "wb") as f:
                f.write(err)
            print("%s: %s.sh" % (kind, base))
    print("%d runs, %d failures" % (len(inputs), failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

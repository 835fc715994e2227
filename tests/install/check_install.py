#!/usr/bin/env python3
"""Install the build into a temporary DESTDIR the way a package build does and check
what lands there: the shell runs from its installed path, and the manual and the
example start-up file are where users and `man` look for them."""

import argparse
import os
import subprocess
import sys
import tempfile


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--cmake", default="cmake")
    args = ap.parse_args()

    failures = []
    with tempfile.TemporaryDirectory() as dest:
        env = dict(os.environ, DESTDIR=dest)
        r = subprocess.run([args.cmake, "--install", args.build, "--prefix", "/usr"],
                           env=env, capture_output=True, text=True)
        if r.returncode != 0:
            print(r.stdout + r.stderr)
            print("0 passed, 1 failed")
            return 1
        shell = f"{dest}/usr/bin/vell"
        expected = {
            shell: 0o755,
            f"{dest}/usr/share/man/man1/vell.1": 0o644,
            f"{dest}/usr/share/doc/vell/vellrc.example": 0o644,
        }
        for path, mode in expected.items():
            if not os.path.isfile(path):
                failures.append(f"not installed: {path}")
            elif os.stat(path).st_mode & 0o777 != mode:
                failures.append(f"{path}: mode {os.stat(path).st_mode & 0o777:o}, wanted {mode:o}")
        if not failures:
            out = subprocess.run([shell, "-c", 'echo "$0 runs"'], capture_output=True, text=True)
            if out.stdout != f"{shell} runs\n":
                failures.append(f"installed shell: {out.stdout!r} {out.stderr!r}")
            rc = f"{dest}/usr/share/doc/vell/vellrc.example"
            syntax = subprocess.run([shell, "-n", rc], capture_output=True, text=True)
            if syntax.returncode != 0 or syntax.stderr:
                failures.append(f"example start-up file: {syntax.stderr}")
            # Read as an interactive shell's ENV file, it must run cleanly.
            run = subprocess.run([shell, "-c", f'. "{rc}"; echo "$HISTFILE"'],
                                 capture_output=True, text=True, env=dict(os.environ, HOME=dest))
            if run.returncode != 0 or run.stderr or run.stdout != f"{dest}/.vell_history\n":
                failures.append(f"example start-up file run: {run.stdout!r} {run.stderr!r}")
    for f in failures:
        print(f)
    print(f"{4 - len(failures)} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

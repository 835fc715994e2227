#!/usr/bin/env python3
"""Time workloads under vell, dash and bash and print each shell's time and its ratio to dash.

Usage: bench/run.py [--vell=PATH] [--shells=vell,dash,bash] [--runs=N] [--no-hyperfine]
                    [WORKLOAD...]

A workload is either inline (see INLINE below: a name, the shell arguments and a run count)
or a file bench/NAME.sh, run as `SHELL bench/NAME.sh`.  Without names, every workload runs.
Adding one is a matter of dropping a POSIX script into bench/; its comment lines may hold
    # runs: N          how many times to run it (default 10)
    # shells: a,b      only these shells (e.g. for vell-only syntax)
Keep a workload at a few hundred milliseconds per run under dash, so that start-up noise
does not dominate and a full run stays short.  Let it print a result at the end (say the final
counter): before timing, every shell runs it once, and a shell whose output or exit status
differs from dash's is reported as wrong instead of being timed.

Timing uses hyperfine (one process per measurement, no intermediate shell) when it is
installed, and otherwise a loop of posix_spawn + waitpid timed with a monotonic clock.
"""

import argparse
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

# name: (arguments after the shell, runs, description)
INLINE = {
    "startup": (["-c", ":"], 1000, "start the shell for an empty -c command"),
}


class Workload:
    def __init__(self, name, args, runs, shells=None, desc=""):
        self.name = name
        self.args = args
        self.runs = runs
        self.shells = shells
        self.desc = desc


def load_workloads():
    loads = [Workload(n, a, r, None, d) for n, (a, r, d) in INLINE.items()]
    for fn in sorted(os.listdir(HERE)):
        if not fn.endswith(".sh"):
            continue
        path = os.path.join(HERE, fn)
        runs, shells, desc = 10, None, ""
        with open(path, encoding="utf-8", errors="replace") as f:
            for line in f:
                if not line.startswith("#"):
                    continue
                m = re.match(r"#\s*runs:\s*(\d+)", line)
                if m:
                    runs = int(m.group(1))
                m = re.match(r"#\s*shells:\s*(\S+)", line)
                if m:
                    shells = set(m.group(1).split(","))
                if not desc and not line.startswith("#!") and ":" not in line[:12]:
                    desc = line.lstrip("# ").strip()
        loads.append(Workload(fn[:-3], [path], runs, shells, desc))
    return loads


def find_shell(name, vell):
    if name == "vell":
        path = vell or os.environ.get("VELL") or os.path.join(ROOT, "build", "vell")
        return os.path.abspath(path) if os.access(path, os.X_OK) else None
    return shutil.which(name)


def clean_env():
    return {"PATH": "/usr/bin:/bin", "HOME": tempfile.gettempdir(), "LC_ALL": "C"}


def run_once(shell, load):
    """Output and status of one run, for the check against dash."""
    proc = subprocess.run([shell] + load.args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, env=clean_env(), timeout=120)
    return proc.stdout, proc.returncode, proc.stderr


def time_hyperfine(shell, load, runs):
    cmd = " ".join([shell] + [shlex_quote(a) for a in load.args])
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        proc = subprocess.run(["hyperfine", "-N", "--warmup", "3", "--runs", str(runs),
                               "--style", "none", "--export-json", out.name, cmd],
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=clean_env())
        if proc.returncode != 0:
            raise RuntimeError("a run failed: " + proc.stderr.decode(errors="replace").strip()
                               .split("\n")[0])
        res = json.load(open(out.name))["results"][0]
    return res["mean"], res["stddev"] or 0.0


def time_loop(shell, load, runs):
    argv = [shell] + load.args
    env = clean_env()
    devnull = os.open(os.devnull, os.O_RDWR)
    acts = [(os.POSIX_SPAWN_DUP2, devnull, 0), (os.POSIX_SPAWN_DUP2, devnull, 1)]
    samples = []
    try:
        for i in range(runs + 3):
            t0 = time.perf_counter()
            pid = os.posix_spawn(shell, argv, env, file_actions=acts)
            _, st = os.waitpid(pid, 0)
            t1 = time.perf_counter()
            if os.waitstatus_to_exitcode(st) != 0:
                raise RuntimeError("%s exited with status %d" % (" ".join(argv),
                                                                 os.waitstatus_to_exitcode(st)))
            if i >= 3:      # the first runs only warm the caches
                samples.append(t1 - t0)
    finally:
        os.close(devnull)
    return statistics.mean(samples), (statistics.stdev(samples) if len(samples) > 1 else 0.0)


def shlex_quote(s):
    return s if re.fullmatch(r"[\w@%+=:,./-]+", s) else "'" + s.replace("'", "'\\''") + "'"


def fmt_time(t):
    if t < 1e-3:
        return "%7.1f us" % (t * 1e6)
    if t < 1:
        return "%7.2f ms" % (t * 1e3)
    return "%7.3f s " % t


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--vell", help="path of the vell binary (default $VELL or build/vell)")
    ap.add_argument("--shells", default="vell,dash,bash")
    ap.add_argument("--runs", type=int, help="override every workload's run count")
    ap.add_argument("--no-hyperfine", action="store_true", help="use the built-in timing loop")
    ap.add_argument("-l", "--list", action="store_true", help="list the workloads")
    ap.add_argument("workloads", nargs="*")
    opts = ap.parse_args()

    loads = load_workloads()
    if opts.list:
        for w in loads:
            print("%-20s %s" % (w.name, w.desc))
        return 0
    if opts.workloads:
        known = {w.name: w for w in loads}
        missing = [n for n in opts.workloads if n not in known]
        if missing:
            sys.exit("bench: unknown workload(s): %s (try --list)" % ", ".join(missing))
        loads = [known[n] for n in opts.workloads]

    shells = []
    for name in opts.shells.split(","):
        path = find_shell(name, opts.vell)
        if path is None:
            print("bench: %s not found, skipped" % name, file=sys.stderr)
        else:
            shells.append((name, path))
    use_hf = shutil.which("hyperfine") and not opts.no_hyperfine
    timer = time_hyperfine if use_hf else time_loop
    print("timing with %s" % ("hyperfine" if use_hf else "the built-in loop"))

    failed = False
    for w in loads:
        runs = opts.runs or w.runs
        print("\n%s (%d runs)%s" % (w.name, runs, ": " + w.desc if w.desc else ""))
        results = {}
        reference = None
        ref_path = dict(shells).get("dash")
        if ref_path:
            reference = run_once(ref_path, w)[:2]
        for name, path in shells:
            if w.shells and name not in w.shells:
                continue
            try:
                if reference and name != "dash":
                    out, status, err = run_once(path, w)
                    if (out, status) != reference:
                        first = err.decode(errors="replace").strip().split("\n")[0]
                        print("  %-5s wrong result (status %d, output differs from dash)%s"
                              % (name, status, ": " + first if first else ""))
                        failed = True
                        continue
                results[name] = timer(path, w, runs)
            except (RuntimeError, OSError) as ex:
                print("  %-5s failed: %s" % (name, ex))
                failed = True
        base = results.get("dash", (None,))[0]
        for name, (mean, sd) in results.items():
            ratio = "  x%.2f dash" % (mean / base) if base else ""
            print("  %-5s %s per run  +- %s%s" % (name, fmt_time(mean), fmt_time(sd).strip(), ratio))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

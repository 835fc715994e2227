#!/usr/bin/env python3
"""Time workloads under vell, dash and bash and print vell's ratio to the reference shell.

Usage: bench/run.py [--vell=PATH] [--shells=vell,dash,bash] [--runs=N] [--callgrind]
                    [--hyperfine] [WORKLOAD...]

A workload is either inline (see INLINE below: a name, the shell arguments and a run count)
or a file bench/NAME.sh, run as `SHELL bench/NAME.sh`.  Without names, every workload runs.
Adding one is a matter of dropping a script into bench/; its comment lines may hold
    # runs: N          how many rounds to run it (default 10)
    # shells: a,b      only these shells (e.g. for syntax dash lacks)
    # ref: bash        the shell vell is measured against (default dash; use bash for
                       workloads of the extended language)
    # setup: COMMAND   a /bin/sh command run once before the workload, with $BENCH_TMP
                       naming a scratch directory that the workload also sees
Keep a workload at a few hundred milliseconds per run under dash, so that start-up noise
does not dominate and a full run stays short.  Let it print a result at the end (say the final
counter): before timing, every shell runs it once, and a shell whose output or exit status
differs from the reference's is reported as wrong instead of being timed.

Timing is interleaved: each round runs every shell once, in turn, so that a change in the load
of the machine falls on all of them alike; the figure is the median of the rounds.  Every
run is a posix_spawn + waitpid timed with a monotonic clock (no intermediate shell).  With
--hyperfine, hyperfine times each shell in a block of its own instead (not interleaved).

--callgrind runs every workload once per shell under valgrind --tool=callgrind and prints
the instructions executed, which stay stable on a loaded machine where times do not.  An
inline workload with many runs (start-up) counts one run.
"""

import argparse
import concurrent.futures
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
    def __init__(self, name, args, runs, shells=None, desc="", ref="dash", setup=None):
        self.name = name
        self.args = args
        self.runs = runs
        self.shells = shells
        self.desc = desc
        self.ref = ref
        self.setup = setup


def load_workloads():
    loads = [Workload(n, a, r, None, d) for n, (a, r, d) in INLINE.items()]
    for fn in sorted(os.listdir(HERE)):
        if not fn.endswith(".sh"):
            continue
        path = os.path.join(HERE, fn)
        w = Workload(fn[:-3], [path], 10)
        with open(path, encoding="utf-8", errors="replace") as f:
            for line in f:
                if not line.startswith("#"):
                    continue
                m = re.match(r"#\s*(runs|shells|ref|setup):\s*(.*\S)", line)
                if m:
                    key, val = m.groups()
                    if key == "runs":
                        w.runs = int(val)
                    elif key == "shells":
                        w.shells = set(val.split(","))
                    elif key == "ref":
                        w.ref = val
                    else:
                        w.setup = val
                elif not w.desc and not line.startswith("#!"):
                    w.desc = line.lstrip("# ").strip()
        loads.append(w)
    return loads


def find_shell(name, vell):
    if name == "vell":
        path = vell or os.environ.get("VELL") or os.path.join(ROOT, "build", "vell")
        return os.path.abspath(path) if os.access(path, os.X_OK) else None
    return shutil.which(name)


SCRATCH = None


def clean_env():
    return {"PATH": "/usr/bin:/bin", "HOME": tempfile.gettempdir(), "LC_ALL": "C",
            "BENCH_TMP": SCRATCH}


def run_setup(load):
    if load.setup:
        subprocess.run(["/bin/sh", "-c", load.setup], check=True, env=clean_env(),
                       stdin=subprocess.DEVNULL)


def run_once(shell, load):
    """Output and status of one run, for the check against the reference shell."""
    proc = subprocess.run([shell] + load.args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, env=clean_env(), timeout=300)
    return proc.stdout, proc.returncode, proc.stderr


def shlex_quote(s):
    return s if re.fullmatch(r"[\w@%+=:,./-]+", s) else "'" + s.replace("'", "'\\''") + "'"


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
    return statistics.median(res["times"])


def spawn_timed(shell, args, devnull):
    argv = [shell] + args
    acts = [(os.POSIX_SPAWN_DUP2, devnull, 0), (os.POSIX_SPAWN_DUP2, devnull, 1)]
    t0 = time.perf_counter()
    pid = os.posix_spawn(shell, argv, clean_env(), file_actions=acts)
    _, st = os.waitpid(pid, 0)
    t1 = time.perf_counter()
    if os.waitstatus_to_exitcode(st) != 0:
        raise RuntimeError("%s exited with status %d" % (" ".join(argv),
                                                         os.waitstatus_to_exitcode(st)))
    return t1 - t0


def time_interleaved(shells, load, runs):
    """Median time per shell over rounds that each run every shell once."""
    devnull = os.open(os.devnull, os.O_RDWR)
    samples = {name: [] for name, _ in shells}
    failed = {}
    try:
        for i in range(runs + 2):
            for name, path in shells:
                if name in failed:
                    continue
                try:
                    t = spawn_timed(path, load.args, devnull)
                except (RuntimeError, OSError) as ex:
                    failed[name] = str(ex)
                    continue
                if i >= 2:      # the first rounds only warm the caches
                    samples[name].append(t)
    finally:
        os.close(devnull)
    return {n: statistics.median(s) for n, s in samples.items() if s}, failed


def callgrind_count(shell, load):
    """Instructions one run executes, as counted by callgrind."""
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "cg.out")
        proc = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out,
                               shell] + load.args,
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, env=clean_env(), timeout=3600)
        if proc.returncode != 0:
            raise RuntimeError("exited with status %d" % proc.returncode)
        with open(out, encoding="utf-8", errors="replace") as f:
            for line in f:
                m = re.match(r"(summary|totals):\s*(\d+)", line)
                if m:
                    return int(m.group(2))
    raise RuntimeError("no instruction count in the callgrind output")


def fmt_time(t):
    if t < 1e-3:
        return "%7.1f us" % (t * 1e6)
    if t < 1:
        return "%7.2f ms" % (t * 1e3)
    return "%7.3f s " % t


def ratios(results, name, ref):
    """vell's ratio to the reference shell first, then to the other of dash and bash."""
    if name != "vell":
        return ""
    out = []
    for other in [ref] + [s for s in ("dash", "bash") if s != ref]:
        if other in results and results[other]:
            mark = "*" if other == ref else " "
            out.append("%sx%.2f %s" % (mark, results[name] / results[other], other))
    return "  " + "  ".join(out) if out else ""


def main():
    global SCRATCH
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--vell", help="path of the vell binary (default $VELL or build/vell)")
    ap.add_argument("--shells", default="vell,dash,bash")
    ap.add_argument("--runs", type=int, help="override every workload's run count")
    ap.add_argument("--hyperfine", action="store_true",
                    help="time each shell with hyperfine instead of the interleaved loop")
    ap.add_argument("--callgrind", action="store_true",
                    help="count instructions with callgrind instead of timing")
    ap.add_argument("-l", "--list", action="store_true", help="list the workloads")
    ap.add_argument("workloads", nargs="*")
    opts = ap.parse_args()

    loads = load_workloads()
    if opts.list:
        for w in loads:
            print("%-16s %-5s %s" % (w.name, w.ref, w.desc))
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
    if opts.hyperfine and not shutil.which("hyperfine"):
        sys.exit("bench: hyperfine is not installed")
    if opts.callgrind and not shutil.which("valgrind"):
        sys.exit("bench: valgrind is not installed")
    how = ("callgrind instruction counts" if opts.callgrind else
           "hyperfine, median per shell" if opts.hyperfine else
           "interleaved rounds, median per shell")
    print("%s; * marks the reference shell of the workload" % how)

    failed = False
    with tempfile.TemporaryDirectory(prefix="vell-bench-") as scratch:
        SCRATCH = scratch
        for w in loads:
            runs = opts.runs or w.runs
            print("\n%s (%s)%s" % (w.name, "1 run" if opts.callgrind else "%d rounds" % runs,
                                   ": " + w.desc if w.desc else ""))
            run_setup(w)
            these = [(n, p) for n, p in shells if not w.shells or n in w.shells]
            paths = dict(these)
            ref = w.ref if w.ref in paths else "dash" if "dash" in paths else None
            reference = run_once(paths[ref], w)[:2] if ref else None
            ok = []
            for name, path in these:
                if reference and name != ref:
                    out, status, err = run_once(path, w)
                    if (out, status) != reference:
                        first = err.decode(errors="replace").strip().split("\n")[0]
                        print("  %-5s wrong result (status %d, output differs from %s)%s"
                              % (name, status, ref, ": " + first if first else ""))
                        failed = True
                        continue
                ok.append((name, path))
            results, errors = {}, {}
            if opts.callgrind:
                # the counts do not depend on the load, so the shells run side by side
                with concurrent.futures.ThreadPoolExecutor(len(ok) or 1) as pool:
                    jobs = {name: pool.submit(callgrind_count, path, w) for name, path in ok}
                for name, job in jobs.items():
                    try:
                        results[name] = job.result()
                    except (RuntimeError, OSError, subprocess.TimeoutExpired) as ex:
                        errors[name] = str(ex)
            elif opts.hyperfine:
                for name, path in ok:
                    try:
                        results[name] = time_hyperfine(path, w, runs)
                    except (RuntimeError, OSError) as ex:
                        errors[name] = str(ex)
            else:
                results, errors = time_interleaved(ok, w, runs)
            for name, msg in errors.items():
                print("  %-5s failed: %s" % (name, msg))
                failed = True
            for name, _ in ok:
                if name not in results:
                    continue
                v = results[name]
                fig = "%14s instr" % format(v, ",") if opts.callgrind else fmt_time(v) + " per run"
                print("  %-5s %s%s" % (name, fig, ratios(results, name, ref)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

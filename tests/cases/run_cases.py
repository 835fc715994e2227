#!/usr/bin/env python3
"""Run end-to-end shell cases from *.t files.

Usage: run_cases.py [--shell=PATH|dash|bash] [-k PATTERN] [-j N] [-v] [--fail-alloc[=MAX]]
                    FILE.t...

Case file format
================
Text before the first case is a free comment.  A case starts with a line
``=== name`` and its script follows: every line up to the next header line.
A header line begins with ``=== `` (next case) or ``--- `` followed by a
section word.  Sections, in any order, each at most once unless noted:

  --- stdout            expected standard output (exact)
  --- stderr            expected standard error (exact)
  --- stdout-re         one Python regex per line; each must fully match the
  --- stderr-re         corresponding output line, and the line counts must agree
  --- stdin             text given to the shell on standard input
  --- file PATH [MODE]  create PATH (relative to the case directory, parent
                        directories made) with the block as its content;
                        MODE is octal, e.g. 755.  Repeatable.
  --- status N          expected exit status (default 0); a shell killed by
                        signal n has status -n
  --- args A B ...      extra arguments, split like a POSIX shell would
                        (shlex): after the script (mode c: they become $0, $1, ...)
  --- mode M            how the script reaches the shell:
                          c      vell -c SCRIPT ARGS          (default)
                          file   vell ./script ARGS  (script written to ./script)
                          stdin  vell ARGS  with SCRIPT + stdin section on stdin
                          args   vell ARGS  (script block unused; stdin section)
                          pty    vell ARGS  on a pseudo-terminal; see below
  --- argv0 NAME        argument 0 of the shell process (default: the shell's
                        base name, so messages read "vell: ...")
  --- env NAME=VALUE    add to the environment (repeatable); ``--- env NAME``
                        removes a default.  The environment is otherwise clean:
                        PATH=/usr/bin:/bin, HOME=the case directory, and LC_ALL=C
                        unless the case sets LC_ALL, LANG or any LC_* itself.
                        In VALUE, @SHELL@, @RUNNER@ and @PYTHON@ stand for the
                        shell under test, this script and its interpreter
                        (for cases that run the harness on a fixture).
  --- timeout SECONDS   default 10
  --- skip-shell a,b    skip when the shell's base name is one of these
                        (for vell-only behaviour when run against dash/bash);
                        the name ``sanitized`` skips a shell built with the
                        address sanitizer (for cases that limit virtual memory)
  --- differs a,b [PARTS]: REASON
                        when run against shell a or b, a difference in PARTS
                        (some of stdout, stderr, status; default all three) is
                        known and deliberate: the case is reported as a known
                        difference, not a failure, while a difference in the
                        other parts still fails.  Repeatable, one per shell.
  --- end               closes a text block explicitly (see below)

Text blocks (script, stdout, stderr, stdin, file, *-re) end at the next
header line.  Trailing empty lines of a block are dropped, since blank lines
separate cases; to keep them, close the block with ``--- end``.  Every block
ends with a newline unless its section word carries the suffix ``-nonl``
(``stdout-nonl``, ``file-nonl PATH``).  The suffix ``-esc`` decodes escapes in
the block: \\n \\t \\r \\e \\a \\b \\f \\v \\0 \\\\ \\xHH (e.g. ``stdout-esc``,
combinable as ``stdout-esc-nonl``).  A block line that must begin with
``---`` or ``===`` is written with a leading backslash (``\\--- x``).

Every case runs in its own empty temporary directory, which is also the
working directory and HOME; cases run in parallel.

Pty mode runs the shell with a pseudo-terminal (80x24) as its controlling
terminal and standard input, output and error.  The script block (then the
stdin section) is typed one line at a time, each line once the output has
been quiet for a moment; after the last line a ^D is typed if the shell is
still running.  Everything the terminal shows is compared against the stdout
section (or stdout-re) with each run of "\\r" before "\\n" dropped; stderr is not separate.
In a typed line, ``@@pty ACTION`` and the rest of the line are not typed but
done once the output is quiet; the text before it is typed first, without a
newline.  ``@@pty kill SIG`` sends signal SIG (a name such as INT or USR1) to the
terminal's foreground process group, ``@@pty resize ROWS COLS`` gives the
terminal a new size (the foreground group gets SIGWINCH), and ``@@pty sleep S``
goes on reading what the terminal shows for S seconds before the next line.

Allocation failures (--fail-alloc): every case of mode c without arguments or
standard input is typed into an interactive shell (-i) on standard input, with
the line ``echo "probe $((6*7)) ${ echo sub;}"`` twice after it (the probe forks no child,
whose copy of the failure could break both), once as it is and then
again and again with VELL_FAIL_ALLOC=k for k = 0, 1, 2, ... (the shell fails
its k-th allocation after start-up as if memory had run out), until five runs
in a row report no failure (or k reaches MAX, default 2000).  Expected output
is not compared; a run fails when the shell dies of a signal the plain run did
not, hangs, prints a sanitizer report, a C++ abort or an internal error other
than the allocation failure, or no longer prints the probe at its end when the
plain run did (the shell must be in a sound state after the error; not checked
when the rest of a command cut short was read as commands of its own and gave
syntax errors).

Output: a failure prints ``file:line: name``, the script, and unified diffs
of expected versus actual output and status (with --keep, also the case
directory, which is then left in place for a look).  The run ends with the line
``N passed, N failed`` (plus ``, N known differences`` and ``, N skipped``) and
exits 1 on any failure.
"""

import argparse
import concurrent.futures
import difflib
import errno
import fcntl
import os
import re
import select
import shlex
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time
import warnings

# CASE_TIMEOUT_SCALE stretches every limit, for slower builds of the shell.
TIMEOUT_SCALE = float(os.environ.get("CASE_TIMEOUT_SCALE", "1") or 1)
DEFAULT_TIMEOUT = 10.0 * TIMEOUT_SCALE
MODES = ("c", "file", "stdin", "args", "pty")
TEXT_SECTIONS = ("stdout", "stderr", "stdin", "file")
LINE_SECTIONS = ("status", "args", "mode", "argv0", "env", "timeout", "skip-shell", "differs",
                 "end")
PARTS = ("stdout", "stderr", "status")
HEADER_RE = re.compile(r"^(===( |$)|--- \S)")
ESCAPES = {"n": "\n", "t": "\t", "r": "\r", "e": "\x1b", "a": "\a", "b": "\b",
           "f": "\f", "v": "\v", "0": "\0", "\\": "\\"}


class CaseError(Exception):
    pass


class Case:
    def __init__(self, path, line, name):
        self.path = path
        self.line = line
        self.name = name
        self.script = ""
        self.stdout = None        # bytes, or list of regexes if stdout_re
        self.stdout_re = False
        self.stderr = None
        self.stderr_re = False
        self.stdin = b""
        self.files = []           # (relpath, bytes, mode or None)
        self.status = 0
        self.args = []
        self.mode = "c"
        self.argv0 = None
        self.env = {}             # NAME -> value, or None to remove
        self.timeout = DEFAULT_TIMEOUT
        self.skip_shells = set()
        self.differs = {}         # shell base name -> (set of PARTS, reason)


def decode_escapes(text, where):
    """Decode a -esc line to bytes; \\xHH is one raw byte, other text is UTF-8."""
    out = bytearray()
    i = 0
    while i < len(text):
        ch = text[i]
        if ch != "\\" or i + 1 >= len(text):
            out += ch.encode("utf-8", "surrogateescape")
            i += 1
            continue
        nx = text[i + 1]
        if nx in ESCAPES:
            out += ESCAPES[nx].encode()
            i += 2
        elif nx == "x" and re.fullmatch(r"[0-9A-Fa-f]{2}", text[i + 2:i + 4]):
            out.append(int(text[i + 2:i + 4], 16))
            i += 4
        else:
            raise CaseError("%s: unknown escape \\%s" % (where, nx))
    return bytes(out)


def finish_block(lines, explicit_end, nonl, esc, where):
    """The bytes of a text block."""
    if not explicit_end:
        while lines and lines[-1] == "":
            lines.pop()
    lines = [l[1:] if l.startswith("\\---") or l.startswith("\\===") else l for l in lines]
    if esc:
        blines = [decode_escapes(l, where) for l in lines]
    else:
        blines = [l.encode("utf-8", "surrogateescape") for l in lines]
    data = b"\n".join(blines)
    if blines and not nonl:
        data += b"\n"
    return data


def parse_file(path):
    with open(path, encoding="utf-8", errors="surrogateescape") as f:
        raw = f.read().split("\n")
    if raw and raw[-1] == "":
        raw.pop()
    cases = []
    case = None
    block = None       # (kind, arg, mods, lines, start line)
    seen = set()

    def err(lineno, msg):
        raise CaseError("%s:%d: %s" % (path, lineno, msg))

    def close(explicit):
        nonlocal block
        if block is None:
            return
        kind, arg, mods, lines, start = block
        block = None
        where = "%s:%d" % (path, start)
        if kind == "script":
            case.script = finish_block(lines, explicit, False, False, where).decode(
                "utf-8", "surrogateescape")
            return
        if "re" in mods:
            if not explicit:
                while lines and lines[-1] == "":
                    lines.pop()
            try:
                regs = [re.compile(l) for l in lines]
            except re.error as ex:
                err(start, "bad regex: %s" % ex)
            if kind == "stdout":
                case.stdout, case.stdout_re = regs, True
            else:
                case.stderr, case.stderr_re = regs, True
            return
        data = finish_block(lines, explicit, "nonl" in mods, "esc" in mods, where)
        if kind == "stdout":
            case.stdout = data
        elif kind == "stderr":
            case.stderr = data
        elif kind == "stdin":
            case.stdin = data
        elif kind == "file":
            words = arg.split()
            if not words or len(words) > 2:
                err(start, "--- file PATH [MODE]")
            mode = None
            if len(words) == 2:
                try:
                    mode = int(words[1], 8)
                except ValueError:
                    err(start, "bad file mode %r" % words[1])
            if os.path.isabs(words[0]) or ".." in words[0].split("/"):
                err(start, "file path must stay inside the case directory")
            case.files.append((words[0], data, mode))

    for n, line in enumerate(raw, 1):
        if line == "===" or line.startswith("=== "):
            if case is not None:
                close(False)
            name = line[4:].strip()
            if not name:
                err(n, "case without a name")
            case = Case(path, n, name)
            cases.append(case)
            seen = set()
            block = ("script", None, set(), [], n)
            continue
        if case is None:
            continue            # leading comment
        if line.startswith("--- ") and HEADER_RE.match(line):
            word, _, arg = line[4:].partition(" ")
            arg = arg.strip()
            if word == "end":
                if block is None:
                    err(n, "--- end without an open block")
                close(True)
                continue
            close(False)
            parts = word.split("-")
            base, mods = parts[0], set(parts[1:])
            if word in LINE_SECTIONS:
                base, mods = word, set()
            if base in TEXT_SECTIONS:
                bad = mods - {"nonl", "esc", "re"}
                if bad or ("re" in mods and (base not in ("stdout", "stderr") or len(mods) > 1)):
                    err(n, "unknown section %r" % word)
                if base != "file":
                    if base in seen:
                        err(n, "duplicate section %r" % base)
                    seen.add(base)
                    if arg:
                        err(n, "section %r takes no argument" % word)
                block = (base, arg, mods, [], n)
                continue
            if base not in LINE_SECTIONS:
                err(n, "unknown section %r" % word)
            if base not in ("env", "differs"):
                if base in seen:
                    err(n, "duplicate section %r" % base)
                seen.add(base)
            if base == "status":
                try:
                    case.status = int(arg)
                except ValueError:
                    err(n, "bad status %r" % arg)
            elif base == "args":
                try:
                    case.args = shlex.split(arg)
                except ValueError as ex:
                    err(n, "bad args: %s" % ex)
            elif base == "mode":
                if arg not in MODES:
                    err(n, "mode must be one of %s" % ", ".join(MODES))
                case.mode = arg
            elif base == "argv0":
                if not arg:
                    err(n, "argv0 needs a name")
                case.argv0 = arg
            elif base == "env":
                name, eq, value = arg.partition("=")
                if not re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", name):
                    err(n, "bad env name %r" % name)
                case.env[name] = value if eq else None
            elif base == "timeout":
                try:
                    case.timeout = float(arg) * TIMEOUT_SCALE
                except ValueError:
                    err(n, "bad timeout %r" % arg)
            elif base == "skip-shell":
                case.skip_shells = {s.strip() for s in arg.split(",") if s.strip()}
            elif base == "differs":
                spec, colon, reason = arg.partition(":")
                words = spec.split()
                if not colon or not reason.strip() or not words:
                    err(n, "--- differs SHELLS [PARTS]: REASON")
                parts = set(words[1:]) or set(PARTS)
                if parts - set(PARTS):
                    err(n, "differs: parts are %s" % ", ".join(PARTS))
                for sh in filter(None, (s.strip() for s in words[0].split(","))):
                    if sh in case.differs:
                        err(n, "two differs sections for %s" % sh)
                    case.differs[sh] = (parts, reason.strip())
            continue
        if block is None:
            if line.strip():
                err(n, "text outside a section (missing --- stdout?)")
            continue
        block[3].append(line)
    if case is not None:
        close(False)
    return cases


# ---------------------------------------------------------------- running

class Result:
    def __init__(self):
        self.stdout = b""
        self.stderr = b""
        self.status = None
        self.note = ""            # timeout or start failure


def make_env(case, shell, tmp):
    env = {"PATH": "/usr/bin:/bin", "HOME": tmp}
    sets_locale = any(k == "LANG" or k.startswith("LC_") for k, v in case.env.items()
                      if v is not None)
    if not sets_locale:
        env["LC_ALL"] = "C"
    for k, v in case.env.items():
        if v is None:
            env.pop(k, None)
        else:
            env[k] = (v.replace("@SHELL@", shell).replace("@RUNNER@", os.path.abspath(__file__))
                      .replace("@PYTHON@", sys.executable))
    return env


def build_argv(case, argv0):
    if case.mode == "c":
        return [argv0, "-c", case.script.rstrip("\n")] + case.args
    if case.mode == "file":
        return [argv0, "./script"] + case.args
    return [argv0] + case.args


def kill_group(proc):
    try:
        os.killpg(proc.pid, signal.SIGKILL)
    except (ProcessLookupError, PermissionError):
        pass


# A fixture file open for writing in one thread while another forks stays open in the child
# until it execs, and a case that runs that file then fails with "Text file busy". Files are
# written, and processes forked, under one lock.
SPAWN_LOCK = threading.Lock()


def run_pipes(case, shell, argv, env, tmp):
    res = Result()
    stdin = case.stdin
    if case.mode == "stdin":
        stdin = case.script.encode("utf-8", "surrogateescape") + case.stdin
    try:
        with SPAWN_LOCK:
            proc = subprocess.Popen(argv, executable=shell, cwd=tmp, env=env,
                                    stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE, start_new_session=True)
    except OSError as ex:
        res.note = "cannot start %s: %s" % (shell, ex)
        return res
    try:
        res.stdout, res.stderr = proc.communicate(stdin, timeout=case.timeout)
    except subprocess.TimeoutExpired:
        kill_group(proc)
        res.stdout, res.stderr = proc.communicate()
        res.note = "timed out after %g s" % case.timeout
    res.status = proc.returncode
    # Children left in the background must not outlive the case.
    kill_group(proc)
    return res


def pty_read(fd, out, wait):
    """Read what the terminal shows within `wait` seconds; False once the slave side is gone."""
    r, _, _ = select.select([fd], [], [], wait)
    if not r:
        return True
    try:
        data = os.read(fd, 65536)
    except OSError as ex:
        if ex.errno == errno.EIO:
            return False
        raise
    if not data:
        return False
    out.extend(data)
    return True


PTY_ACTION_RE = re.compile(rb"^(.*?)@@pty (.*?)\r?\n?$")


def pty_action(fd, words, out, deadline):
    """Does one @@pty action; False once the slave side is gone."""
    if len(words) == 2 and words[0] == "kill":
        try:
            os.killpg(os.tcgetpgrp(fd), getattr(signal, "SIG" + words[1]))
        except (OSError, AttributeError) as ex:
            raise CaseError("@@pty kill %s: %s" % (words[1], ex))
    elif len(words) == 3 and words[0] == "resize":
        fcntl.ioctl(fd, termios.TIOCSWINSZ,
                    struct.pack("HHHH", int(words[1]), int(words[2]), 0, 0))
    elif len(words) == 2 and words[0] == "sleep":
        until = min(deadline, time.monotonic() + float(words[1]) * TIMEOUT_SCALE)
        while time.monotonic() < until:
            if not pty_read(fd, out, max(0.0, until - time.monotonic())):
                return False
    else:
        raise CaseError("unknown pty action %r" % " ".join(words))
    return True


def run_pty(case, shell, argv, env, tmp):
    res = Result()
    # A line is typed once the shell has shown nothing for this long; under load (the
    # sanitizer build, a busy machine) a command may pause longer than a short wait.
    quiet = 0.3
    with warnings.catch_warnings(), SPAWN_LOCK:
        warnings.simplefilter("ignore", DeprecationWarning)
        pid, fd = os.forkpty()
    if pid == 0:
        try:
            fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
            os.chdir(tmp)
            os.execve(shell, argv, env)
        finally:
            os._exit(127)
    out = bytearray()
    deadline = time.monotonic() + case.timeout
    text = case.script.encode("utf-8", "surrogateescape") + case.stdin
    lines = text.splitlines(keepends=True) + [b"\x04"]
    alive = True
    status = None

    def reap():
        nonlocal status
        if status is None:
            p, st = os.waitpid(pid, os.WNOHANG)
            if p:
                status = os.waitstatus_to_exitcode(st)
        return status is not None

    def settle():
        nonlocal alive
        while alive and time.monotonic() < deadline:
            before = len(out)
            alive = pty_read(fd, out, quiet)
            if len(out) == before or reap():
                break
        return alive and not reap() and time.monotonic() < deadline

    try:
        for chunk in lines:
            # Type the next line once the shell has settled (prompt shown, command done).
            if not settle():
                break
            m = PTY_ACTION_RE.match(chunk)
            if not m:
                os.write(fd, chunk)
                continue
            if m.group(1):
                os.write(fd, m.group(1))
                if not settle():
                    break
            alive = pty_action(fd, m.group(2).decode().split(), out, deadline)
        while alive and time.monotonic() < deadline:
            alive = pty_read(fd, out, 0.05)
            if reap():
                # Drain what is left; background children may keep the slave open.
                while alive and pty_read(fd, out, 0.05) and time.monotonic() < deadline:
                    pass
                break
    finally:
        # The terminal may close a moment before the shell can be reaped.
        while not reap() and time.monotonic() < deadline:
            time.sleep(0.01)
        if not reap():
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            res.note = "timed out after %g s" % case.timeout
            _, st = os.waitpid(pid, 0)
            status = os.waitstatus_to_exitcode(st)
        os.close(fd)
    # The line editor ends an accepted line with its own carriage return, which the
    # terminal's output mapping doubles.
    res.stdout = re.sub(rb"\r+\n", b"\n", bytes(out))
    res.status = status
    return res


def remove_dir(tmp):
    # A case may have taken the permissions away from its own directories; walking top-down,
    # each directory is opened up before the walk descends into it.
    try:
        os.chmod(tmp, 0o755)
    except OSError:
        pass
    for root, dirs, _ in os.walk(tmp):
        for name in dirs:
            try:
                os.chmod(os.path.join(root, name), 0o755)
            except OSError:
                pass
    shutil.rmtree(tmp, ignore_errors=True)


def is_sanitized(shell):
    try:
        with open(shell, "rb") as f:
            return b"__asan_init" in f.read()
    except OSError:
        return False


PROBE = 'echo "probe $((6*7)) ${ echo sub;}"'
PROBE_OUT = b"probe 42 sub\n"
BROKEN_MARKS = (b"ERROR: AddressSanitizer", b"ERROR: LeakSanitizer", b"runtime error:",
                b"terminate called", b"AddressSanitizer:")


def fail_alloc_candidate(case):
    return case.mode == "c" and not case.args and not case.stdin


def fail_alloc_variant(case, k):
    v = Case(case.path, case.line, case.name)
    v.__dict__.update(case.__dict__)
    v.mode = "stdin"
    v.args = ["-i"]
    # The failure may hit the probe itself: the second one must then show the state sound.
    v.script = case.script.rstrip("\n") + "\n" + PROBE + "\n" + PROBE + "\n"
    # Many runs share the machine: a case's own tight limit (one that catches slow work) is
    # not what is tested here; a hang still is.
    v.timeout = max(case.timeout, 3 * DEFAULT_TIMEOUT)
    v.env = dict(case.env)
    v.env.pop("VELL_FAIL_ALLOC", None)
    if k is not None:
        v.env["VELL_FAIL_ALLOC"] = str(k)
    return v


def fail_alloc_check(base, res, k):
    """Report lines for one run with allocation k failing; empty when it held up."""
    bad = []
    if res.note:
        bad.append(res.note)
    if res.status is not None and res.status < 0 and res.status != base.status:
        bad.append("killed by signal %s" % signal.Signals(-res.status).name)
    for mark in BROKEN_MARKS:
        if mark in res.stderr:
            bad.append("stderr shows %r" % mark.decode())
    for line in res.stderr.splitlines():
        if b"internal error" in line and b"can't allocate" not in line:
            bad.append("stderr: %s" % show(line))
    # A failure in the middle of reading a compound command leaves its other lines to be read
    # as commands of their own, and an unbalanced quote among them may swallow the probes.
    reparsed = any(m in res.stderr for m in (b"syntax error", b"no closing quote"))
    if base.stdout.endswith(PROBE_OUT) and not reparsed and not res.stdout.endswith(PROBE_OUT):
        bad.append("no probe output after the failure")
    if bad:
        tail = [show(l) for l in res.stderr.splitlines()[-6:]]
        return ["with allocation %d failing:" % k] + ["  " + b for b in bad] + \
               ["  stderr ends: " + l for l in tail]
    return []


def run_fail_alloc(case, shell, pool, max_k):
    """Drives one case through failures at each allocation; returns (report, runs)."""
    def one(k):
        res, tmp = run_case(fail_alloc_variant(case, k), shell)
        remove_dir(tmp)
        return res
    base = one(None)
    report = []
    k = quiet = 0
    batch = 16
    while quiet < 5 and k < max_k:
        ks = list(range(k, min(k + batch, max_k)))
        results = list(pool.map(one, ks))
        for kk, res in zip(ks, results):
            report.extend(fail_alloc_check(base, res, kk))
            fired = b"can't allocate" in res.stderr
            quiet = 0 if fired else quiet + 1
        k = ks[-1] + 1
        if report:
            break
    return report, k


def run_case(case, shell):
    """Runs one case; returns its result and its directory, which the caller removes."""
    tmp = os.path.realpath(tempfile.mkdtemp(prefix="vcase"))
    try:
        with SPAWN_LOCK:
            for rel, data, mode in case.files:
                full = os.path.join(tmp, rel)
                os.makedirs(os.path.dirname(full), exist_ok=True)
                with open(full, "wb") as f:
                    f.write(data)
                if mode is not None:
                    os.chmod(full, mode)
            if case.mode == "file":
                with open(os.path.join(tmp, "script"), "wb") as f:
                    f.write(case.script.encode("utf-8", "surrogateescape"))
        argv0 = case.argv0 or os.path.basename(shell)
        env = make_env(case, shell, tmp)
        argv = build_argv(case, argv0)
        if case.mode == "pty":
            res = run_pty(case, shell, argv, env, tmp)
        else:
            res = run_pipes(case, shell, argv, env, tmp)
    except BaseException:
        remove_dir(tmp)
        raise
    return res, tmp


# ---------------------------------------------------------------- reporting

def show(b):
    """Bytes as readable text, control characters other than tab made visible."""
    s = b.decode("utf-8", "backslashreplace")
    return re.sub(r"[\x00-\x08\x0b-\x1f\x7f]", lambda m: "\\x%02x" % ord(m.group()), s)


def lines_of(b):
    parts = b.split(b"\n")
    shown = [show(p) for p in parts]
    if parts[-1] == b"":
        shown.pop()
    else:
        shown[-1] += "  (no newline at end)"
    return shown


def check_re(regs, actual):
    got = lines_of(actual)
    raw = actual.decode("utf-8", "surrogateescape").split("\n")
    if raw and raw[-1] == "":
        raw.pop()
    ok = len(regs) == len(raw) and all(r.fullmatch(l) for r, l in zip(regs, raw))
    if ok:
        return None
    out = []
    for i in range(max(len(regs), len(got))):
        pat = regs[i].pattern if i < len(regs) else "(no pattern)"
        line = got[i] if i < len(got) else "(no line)"
        mark = "  " if i < len(regs) and i < len(raw) and regs[i].fullmatch(raw[i]) else "! "
        out.append("%s%-30s | %s" % (mark, pat, line))
    return out


def compare(case, res, ignore=()):
    """Return a list of report lines; empty when the case passed.  The parts named in
    `ignore` (stdout, stderr, status) are not compared."""
    report = []
    for label, want, is_re, got in (("stdout", case.stdout, case.stdout_re, res.stdout),
                                    ("stderr", case.stderr, case.stderr_re, res.stderr)):
        if label in ignore:
            continue
        if want is None:
            want = b""
        if is_re:
            bad = check_re(want, got)
            if bad:
                report.append("%s does not match (regex | actual):" % label)
                report.extend("  " + l for l in bad)
        elif want != got:
            diff = difflib.unified_diff(lines_of(want), lines_of(got), "expected " + label,
                                        "actual " + label, lineterm="")
            report.extend("  " + l for l in diff)
    if res.note:
        report.append("%s" % res.note)
    if res.status != case.status and "status" not in ignore:
        def st(s):
            if s is None:
                return "none"
            return "%d (signal %s)" % (s, signal.Signals(-s).name) if s < 0 else str(s)
        report.append("status: expected %s, actual %s" % (st(case.status), st(res.status)))
    return report


def resolve_shell(spec):
    if spec is None:
        spec = os.environ.get("VELL") or os.path.join(
            os.path.dirname(os.path.abspath(__file__)), "..", "..", "build", "vell")
    if "/" not in spec:
        found = shutil.which(spec)
        if not found:
            sys.exit("run_cases.py: shell %r not found" % spec)
        spec = found
    spec = os.path.abspath(spec)
    if not os.access(spec, os.X_OK):
        sys.exit("run_cases.py: %s is not an executable shell" % spec)
    return spec


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--shell", help="shell to run (path, or dash/bash); default $VELL or build/vell")
    ap.add_argument("-k", dest="pattern", help="run only cases whose name matches this regex")
    ap.add_argument("-j", dest="jobs", type=int, default=os.cpu_count() or 4)
    ap.add_argument("-v", dest="verbose", action="store_true", help="list every case")
    ap.add_argument("--keep", action="store_true",
                    help="keep the directories of failed cases and print where they are")
    ap.add_argument("--fail-alloc", nargs="?", type=int, const=2000, metavar="MAX",
                    help="inject an allocation failure at each allocation of each case in turn")
    ap.add_argument("files", nargs="+")
    opts = ap.parse_args()

    shell = resolve_shell(opts.shell)
    shell_base = os.path.basename(shell)
    cases = []
    try:
        for path in opts.files:
            cases.extend(parse_file(path))
    except (CaseError, OSError) as ex:
        print("run_cases.py: %s" % ex, file=sys.stderr)
        return 2
    if opts.pattern:
        pat = re.compile(opts.pattern)
        cases = [c for c in cases if pat.search(c.name)]

    names = {shell_base}
    if any("sanitized" in c.skip_shells for c in cases) and is_sanitized(shell):
        names.add("sanitized")
    skipped = [c for c in cases if names & c.skip_shells]
    todo = [c for c in cases if not names & c.skip_shells]
    if opts.fail_alloc is not None:
        return main_fail_alloc(opts, shell, todo)
    passed = failed = known = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, opts.jobs)) as pool:
        futures = [pool.submit(run_case, c, shell) for c in todo]
        for case, fut in zip(todo, futures):
            rel = os.path.relpath(case.path)
            tmp = None
            try:
                res, tmp = fut.result()
                report = compare(case, res)
                known_parts, reason = case.differs.get(shell_base, ((), ""))
                if report and known_parts and not compare(case, res, known_parts):
                    report = []
                    known += 1
                    if opts.verbose:
                        print("known %s:%d: %s (%s)" % (rel, case.line, case.name, reason))
                    if tmp:
                        remove_dir(tmp)
                    continue
            except Exception as ex:  # a harness fault must not hide the other cases
                report = ["harness error: %r" % ex]
            if tmp and report and opts.keep:
                report.append("directory kept: %s" % tmp)
            elif tmp:
                remove_dir(tmp)
            if not report:
                passed += 1
                if opts.verbose:
                    print("ok   %s:%d: %s" % (rel, case.line, case.name))
                continue
            failed += 1
            print_failure(rel, case, report, with_mode=True)
    summary = "%d passed, %d failed" % (passed, failed)
    if known:
        summary += ", %d known differences" % known
    if skipped:
        summary += ", %d skipped" % len(skipped)
    print(summary)
    return 1 if failed else 0


def print_failure(rel, case, report, with_mode):
    print("FAIL %s:%d: %s" % (rel, case.line, case.name))
    if with_mode:
        print("  script (mode %s%s):" % (case.mode, (", args " + shlex.join(case.args))
                                          if case.args else ""))
    for l in case.script.rstrip("\n").split("\n"):
        print("    | " + show(l.encode("utf-8", "surrogateescape")))
    for l in report:
        print("  " + l)
    print()
    sys.stdout.flush()


def main_fail_alloc(opts, shell, todo):
    todo = [c for c in todo if fail_alloc_candidate(c)]
    passed = failed = runs = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, opts.jobs)) as pool:
        for case in todo:
            rel = os.path.relpath(case.path)
            try:
                report, n = run_fail_alloc(case, shell, pool, opts.fail_alloc)
            except Exception as ex:
                report, n = ["harness error: %r" % ex], 0
            runs += n
            if not report:
                passed += 1
                if opts.verbose:
                    print("ok   %s:%d: %s (%d allocations)" % (rel, case.line, case.name, n))
                continue
            failed += 1
            print_failure(rel, case, report, with_mode=False)
    print("%d passed, %d failed (%d runs with a failing allocation)" % (passed, failed, runs))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

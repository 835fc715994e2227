#!/usr/bin/env python3
"""Keep the manual in step with the shell: every builtin of the builtin table and
every option that `set -o` lists must be described in doc/vell.1, and the page
must render without a single groff warning."""

import argparse
import re
import shutil
import subprocess
import sys


def builtin_names(source_dir):
    text = open(f"{source_dir}/src/funcs.cpp", encoding="utf-8").read()
    table = text[text.index("builtin_tab[] = {"):]
    table = table[:table.index("};")]
    names = []
    for raw in re.findall(r'\{\s*"((?:[^"\\]|\\.)*)"\s*,', table):
        name = raw.replace("\\\\", "\\").lstrip("*=^-~!#")
        if name and not name.startswith("\\"):  # \builtin is builtin under another name
            names.append(name)
    return names


def option_names(shell):
    out = subprocess.run([shell, "-c", "set -o"], capture_output=True, text=True, check=True).stdout
    lines = out.splitlines()[1:]  # after the heading
    return [w for line in lines for w in line.split() if w not in ("on", "off")]


def mentioned(page, name):
    if re.fullmatch(r"[\w-]+", name):
        return re.search(r"(?<![\w-])" + re.escape(name) + r"(?![\w-])", page) is not None
    return f'"{name}"' in page  # punctuation builtins stand quoted in their entries


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--shell", required=True)
    ap.add_argument("--source", required=True)
    args = ap.parse_args()

    page_path = f"{args.source}/doc/vell.1"
    page = open(page_path, encoding="utf-8").read().replace("\\-", "-")
    failures = []
    builtins = builtin_names(args.source)
    options = option_names(args.shell)
    if len(builtins) < 40 or len(options) < 30:
        failures.append(f"could not read the tables ({len(builtins)} builtins, {len(options)} options)")
    failures += [f"builtin not in the manual: {n}" for n in builtins if not mentioned(page, n)]
    failures += [f"option not in the manual: {n}" for n in options if not mentioned(page, n)]

    groff = shutil.which("groff")
    if groff is None:
        failures.append("groff is not installed")
    else:
        r = subprocess.run([groff, "-man", "-ww", "-z", page_path], capture_output=True, text=True)
        if r.returncode != 0 or r.stdout or r.stderr:
            failures.append("groff warnings:\n" + r.stdout + r.stderr)

    for f in failures:
        print(f)
    checked = len(builtins) + len(options) + 1
    print(f"{checked - len(failures)} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env bash
# Builds the optimised shell into build/vell and starts it with the given arguments.
set -euo pipefail
cd "$(dirname "$0")"
. ./tools.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELL_TESTS=OFF >/dev/null
ninja -C build vell >/dev/null
exec build/vell "$@"

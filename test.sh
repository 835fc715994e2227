#!/usr/bin/env bash
# Builds and runs every test. With --sanitize, the AddressSanitizer and
# UndefinedBehaviorSanitizer build in build-asan/; otherwise the optimised build in build/.
set -euo pipefail
cd "$(dirname "$0")"
VELL_NEED_GTEST=1
. ./tools.sh
dir=build
args=(-DCMAKE_BUILD_TYPE=Release)
if [ "${1:-}" = --sanitize ]; then
    dir=build-asan
    args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELL_SANITIZE=ON)
    shift
fi
cmake -S . -B "$dir" -G Ninja -DVELL_TESTS=ON -DVELL_WERROR=ON "${args[@]}" >/dev/null
ninja -C "$dir"
ctest --test-dir "$dir" --output-on-failure -j "$(nproc)" "$@"

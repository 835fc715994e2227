#!/usr/bin/env bash
# Builds the fuzz targets (clang's libFuzzer with AddressSanitizer and UndefinedBehaviorSanitizer)
# in build-fuzz/ and runs them all at once, each for SECONDS (default 60) with WORKERS processes
# (default 1) on a corpus seeded from the case files. Crashes, leaks, sanitizer reports and
# inputs that take longer than 30 s (hangs) are findings and make the script fail; inputs that
# take longer than 2 s (superlinear work, or a machine too busy) are listed as slow. All are
# kept in build-fuzz/findings/TARGET/ (emptied at the start of each run).
# Usage: tests/fuzz/run.sh [SECONDS [WORKERS [TARGET...]]]   (targets: parse expand arith ...)
set -euo pipefail
cd "$(dirname "$0")/../.."
VELL_NEED_FUZZ=1
. ./tools.sh
secs=${1:-60}
workers=${2:-1}
shift $(($# < 2 ? $# : 2))
targets=("$@")
if [ ${#targets[@]} = 0 ]; then
    for f in tests/fuzz/fuzz_*.cpp; do
        t=${f##*/fuzz_}
        targets+=("${t%.cpp}")
    done
fi
dir=build-fuzz
cmake -S . -B "$dir" -G Ninja -DVELL_TESTS=OFF -DVELL_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++ >/dev/null
ninja -C "$dir" >/dev/null
rm -rf "$dir/seeds"
python3 tests/fuzz/seeds.py "$dir/seeds" >/dev/null
# An allocation too large for the machine is the shell's out-of-memory error, which the targets
# go through like any other; only what the sanitizers report counts.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}max_allocation_size_mb=64:allocator_may_return_null=1
pids=()
for t in "${targets[@]}"; do
    rm -rf "$dir/findings/$t"
    mkdir -p "$dir/corpus/$t" "$dir/findings/$t" "$dir/seeds/$t"
    for w in $(seq 1 "$workers"); do
        # Each worker in a scratch directory of its own: an input can still reach a list with
        # redirections (see fuzz_common.h), which would create files where it runs.
        work="$PWD/$dir/work/$t.$w"
        rm -rf "$work"
        mkdir -p "$work"
        (cd "$work" && exec "$OLDPWD/$dir/fuzz_$t" -max_total_time="$secs" -timeout=30 -report_slow_units=2 -rss_limit_mb=2560 \
            -malloc_limit_mb=4096 -max_len=4096 \
            -print_final_stats=1 -artifact_prefix="$OLDPWD/$dir/findings/$t/" \
            "$OLDPWD/$dir/corpus/$t" "$OLDPWD/$dir/seeds/$t") >"$dir/fuzz_$t.$w.log" 2>&1 &
        pids+=($!)
    done
done
status=0
for p in "${pids[@]}"; do
    wait "$p" || status=1
done
for t in "${targets[@]}"; do
    runs=0
    for w in $(seq 1 "$workers"); do
        n=$(awk '/^stat::number_of_executed_units:/ { s += $2 } END { print s + 0 }' \
            "$dir/fuzz_$t.$w.log")
        runs=$((runs + n))
    done
    found=$(find "$dir/findings/$t" -type f ! -name 'slow-unit-*' | wc -l)
    slow=$(find "$dir/findings/$t" -type f -name 'slow-unit-*' | wc -l)
    echo "fuzz_$t: $runs runs, $found findings, $slow slow inputs"
    if [ "$found" != 0 ]; then
        status=1
        find "$dir/findings/$t" -type f ! -name 'slow-unit-*' | sed 's/^/    /'
        grep -h -m1 -A12 '^==[0-9]*==ERROR\|^SUMMARY\|ALARM' "$dir/fuzz_$t".*.log | head -30 || true
    fi
done
exit $status

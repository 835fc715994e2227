# Glob a directory of 10,000 files with several patterns, 20 times.
# runs: 5
# setup: mkdir -p "$BENCH_TMP/glob10k" && cd "$BENCH_TMP/glob10k" && i=0 && while [ $i -lt 10000 ]; do : >"file$i.txt"; i=$((i + 1)); done && : >a.c >b.h
cd "$BENCH_TMP/glob10k" || exit 1
i=0
n=0
while case $i in 20) false;; esac; do
    for f in *; do n=$((n + 1)); done
    set -- file1*.txt; n=$((n + $#))
    set -- *[05].txt; n=$((n + $#))
    set -- *.[ch]; n=$((n + $#))
    i=$((i + 1))
done
echo "$n"

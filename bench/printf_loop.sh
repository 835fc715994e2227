# 100,000 calls of the printf builtin with several conversions, output to /dev/null.
# runs: 5
# ref: bash
i=0
while case $i in 100000) false;; esac; do
    printf '%s %d %5.2f|%-8s|%x\n' "item" "$i" 3.25 "name" "$i"
    i=$((i + 1))
done >/dev/null
printf '%d\n' "$i"

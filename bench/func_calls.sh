# 200,000 calls of a shell function that assigns its argument.
# runs: 5
f() { x=$1; }
i=0
while case $i in 200000) false;; esac; do
    f $i
    i=$((i + 1))
done

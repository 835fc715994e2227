# A while loop of one million iterations with a counter, tested without the test builtin.
# runs: 3
i=0
while case $i in 1000000) false;; esac; do
    i=$((i + 1))
done

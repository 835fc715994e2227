# A string grown by one character 20,000 times.
# runs: 5
s=
i=0
while case $i in 20000) false;; esac; do
    s="${s}x"
    i=$((i + 1))
done

# Trim and measure words with ${x##*/} ${x%/*} ${a%%.*} ${a#*.} ${#x}, 50,000 times.
# runs: 5
x=/usr/local/share/doc/some-package/README.txt
a=archive.tar.gz
i=0
n=0
while case $i in 50000) false;; esac; do
    b=${x##*/}
    d=${x%/*}
    s=${a%%.*}
    e=${a#*.}
    n=$((n + ${#x}))
    i=$((i + 1))
done
echo "$b $d $s $e $n"

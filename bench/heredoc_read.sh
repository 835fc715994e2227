# Read a here-document with expansions 20,000 times.
# runs: 5
i=0
while case $i in 20000) false;; esac; do
    read a b c <<EOF
$i value ${HOME:-none}
EOF
    i=$((i + 1))
done
echo "$a $b $c"

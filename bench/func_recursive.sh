# Recursive functions that consume their arguments with shift and set --, 2,000 times over.
# runs: 5
sum() {
    case $# in 0) echo 0; return ;; esac
    t=$1
    shift
    set -- "$@"
    r=$((r + t))
    sum "$@"
}
count() {
    case $1 in 0) return ;; esac
    set -- $(($1 - 1)) "$2" "$3"
    k=$((k + 1))
    count "$@"
}
i=0
r=0
k=0
while case $i in 2000) false;; esac; do
    sum 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 >/dev/null
    count 20 a b
    i=$((i + 1))
done
echo "$r $k"

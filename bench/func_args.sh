# 100,000 calls of a function with four arguments that reads them and returns a status.
# runs: 5
f() {
    x=$1 y=$2
    case $# in 4) return 0 ;; esac
    return 1
}
i=0
n=0
while case $i in 100000) false;; esac; do
    f "$i" two three "four $i" && n=$((n + 1))
    i=$((i + 1))
done
echo "$n $x $y"

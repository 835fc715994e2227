# Build a 100,000-element array by appending and indexing, then read it back by subscript.
# runs: 5
# shells: vell,bash
# ref: bash
a=()
i=0
while ((i < 50000)); do
    a+=("v$i")
    a[${#a[@]}]=w$i
    ((i++))
done
s=0
i=0
n=${#a[@]}
while ((i < n)); do
    x=${a[i]}
    ((s += ${#x}))
    ((i++))
done
echo "${#a[@]} $s ${a[0]} ${a[n-1]} ${a[n/2]}"

# Call the echo builtin 50000 times with its output going to /dev/null.
# runs: 10
i=0
while [ "$i" -lt 50000 ]; do
    echo "line $i of the loop"
    i=$((i + 1))
done >/dev/null
echo "$i"

# Call the echo builtin 50000 times with its output going to /dev/null.
# runs: 10
i=0
while :; do
    echo "line $i of the loop"
    i=$((i + 1))
    case $i in 50000) break ;; esac
done >/dev/null
echo "$i"

# Run the program /bin/true 10000 times: fork, exec and wait per iteration.
# runs: 3
i=0
while :; do
    /bin/true
    i=$((i + 1))
    case $i in 10000) break ;; esac
done
echo "$i"

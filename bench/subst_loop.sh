# Command substitution of a builtin 10000 times: a fork, a pipe and a wait per iteration.
# runs: 3
i=0
while :; do
    x=$(echo "$i")
    i=$((i + 1))
    case $i in 10000) break ;; esac
done
echo "$x"

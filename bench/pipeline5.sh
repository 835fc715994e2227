# A five-stage pipeline of programs, 500 times.
# runs: 3
i=0
while :; do
    echo "$i" | cat | cat | cat | cat >/dev/null
    i=$((i + 1))
    case $i in 500) break ;; esac
done
echo "$i"

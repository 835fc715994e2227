# Count to 100000 in a while loop with arithmetic expansion.
# runs: 10
i=0
while :; do
    i=$((i + 1))
    case $i in 100000) break ;; esac
done
echo "$i"

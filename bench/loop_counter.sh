# Count to 100000 in a while loop with arithmetic expansion.
# runs: 10
i=0
while [ "$i" -lt 100000 ]; do
    i=$((i + 1))
done
echo "$i"

# Classify a word list with a case of many alternatives and bracket patterns, 5,000 times over.
# runs: 5
words="alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi omicron pi
rho sigma tau upsilon phi chi psi omega Alpha BETA x1 y22 z333 foo.c bar.h baz.o README Makefile"
i=0
c=0 h=0 o=0 g=0 u=0 d=0 n=0
while case $i in 5000) false;; esac; do
    for w in $words; do
        case $w in
        *.c|*.cc|*.cpp|*.cxx) c=$((c + 1)) ;;
        *.h|*.hh|*.hpp) h=$((h + 1)) ;;
        *.o|*.a|*.so) o=$((o + 1)) ;;
        alpha|beta|gamma|delta|epsilon|zeta|eta|theta) g=$((g + 1)) ;;
        [A-Z][A-Z]*|[A-Z]*[!a-z]) u=$((u + 1)) ;;
        [a-z][0-9]|[a-z][0-9][0-9]|[a-z][0-9][0-9][0-9]) d=$((d + 1)) ;;
        *) n=$((n + 1)) ;;
        esac
    done
    i=$((i + 1))
done
echo "$c $h $o $g $u $d $n"

Arrays: counting, appending and indexing stay right through sparse arrays, unset elements,
attribute changes and name references, and stay fast on big arrays.

=== counts follow unset, reassigned and sparse elements
chk() { set -- ${!a[@]}; echo "${#a[@]}=$#" "$@"; }
a=(x y z); a[10]=w; chk
unset 'a[1]'; chk
a[1]=again; chk
unset 'a[1]'; unset 'a[1]'; chk
: "${a[5]}" "${a[7]-}"; chk
a[5]=; chk
unset 'a[0]'; chk
a=v; chk
a[3]=$(( ${#a[@]} + 10 )); chk; echo "${a[3]}"
unset 'a[*]'; chk
a[4]=p; chk
--- stdout
4=4 0 1 2 10
3=3 0 2 10
4=4 0 1 2 10
3=3 0 2 10
3=3 0 2 10
4=4 0 2 5 10
3=3 2 5 10
4=4 0 2 5 10
5=5 0 2 3 5 10
14
0=0
1=1 4
--- skip-shell dash

=== appending goes after the highest set element
a=(1 2 3); unset 'a[2]'; a+=(4); echo "${!a[@]}|${a[*]}"
b=(); b+=(x); b+=(y z); b[${#b[@]}]=w; echo "${!b[@]}|${b[*]}"
c=s; c+=(t); echo "${!c[@]}|${c[*]}"
d[7]=q; unset 'd[7]'; d+=(r); echo "${!d[@]}|${d[*]}"
--- stdout
0 1 2|1 2 4
0 1 2 3|x y z w
0 1|s t
0|r
--- skip-shell dash

=== many arrays used in turn, in functions and through references
chk() { typeset -n r=$1; typeset n=$1; set -- ${!r[@]}; echo "$n:${#r[@]}=$#"; }
for i in 1 2 3 4 5 6 7 8 9 10; do
    for n in a b c d e f; do eval "$n+=(\$i)"; done
    ((i % 3)) || unset "c[$((i - 2))]"
done
for n in a b c d e f; do chk "$n"; done
f() { typeset l; l=(1 2 3); l+=(4); l[9]=z; echo "${#l[@]} ${!l[*]}"; }
f; f; l=(9); echo "${#l[@]}"
typeset -n ref=a; ref+=(more); ref[40]=x; echo "${#ref[@]} ${#a[@]} ${a[10]} ${a[40]}"
true | false | true; echo "${#PIPESTATUS[@]} ${PIPESTATUS[*]}"
--- stdout
a:10=10
b:10=10
c:7=7
d:10=10
e:10=10
f:10=10
5 0 1 2 3 9
5 0 1 2 3 9
1
12 12 more x
3 0 1 0
--- skip-shell dash

=== attribute changes that drop values are counted
a=(1 2 x 4); a[6]=6
typeset -i a; echo "${#a[@]} ${!a[*]} ${a[*]}"
set -A g 1 2 3; set -A g+ 4; echo "${#g[@]} ${g[*]}"
--- stdout
5 0 1 2 3 6 1 2 0 4 6
4 1 2 3 4
--- skip-shell dash,bash

=== big arrays are built, counted and read in linear time
a=()
i=0
while ((i < 30000)); do
    a+=("v$i")
    a[${#a[@]}]=w$i
    ((i++))
done
s=0
i=${#a[@]}
while ((i-- > 0)); do ((s += ${#a[i]})); done
echo "${#a[@]} $s ${a[0]} ${a[59999]} ${a[30000]}"
--- stdout
60000 337780 v0 w29999 v15000
--- timeout 20
--- skip-shell dash

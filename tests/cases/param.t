Parameter substitution: trims, substrings, replacement, prefix forms, the @ operators, lists
and the errors.

=== trims take the shortest or longest prefix or suffix
x=abcabc; echo ${x#*b} ${x##*b} ${x%b*} ${x%%b*}
x=foo.tar.gz; echo ${x%.*} ${x%%.*} ${x#*.} ${x##*.} ${x%.@(tar|gz)} ${x#f|fo}
x=abc; echo ${x#z} ${x%} ${x:#a} "${x#"*"}" ${x#\a}
--- stdout
cabc c abca a
foo.tar foo tar.gz gz foo.tar oo.tar.gz
abc abc bc abc bc
--- skip-shell dash,bash

=== an empty trim result makes a field only when quoted
show() { printf '%d' $#; for a; do printf '<%s>' "$a"; done; echo; }
x=ab; show ${x#ab} "${x#ab}" q${x#ab} ${x%b}
IFS=:; x=a:b; show ${x#z} "${x#z}"
--- stdout
3<><q><a>
3<a><b><a:b>

=== trims in double quotes still match: the operand is a pattern of its own
x='a*b'; echo "${x#*\*}" "${x%'*'b}" "${x#a*}"
--- stdout
b a *b

=== a trim stores what it removed in VEX_MATCH
x=abcabc; : ${x%b*}; echo $VEX_MATCH; : ${x##*b}; echo $VEX_MATCH; : ${x#zz}; echo $VEX_MATCH
--- stdout
bc
abcab
abcab
--- skip-shell dash,bash

=== substrings count from the start or the end
x=hello; echo ${x:1:3} ${x: -2} ${x:1:-1} ${x::2} ${x:9}. ${x: -9} ${x:(1)} ${x:$((2)):1} ${x:n}
--- stdout
ell lo ello he . hello ello l hello
--- skip-shell dash
--- differs bash stdout: a negative length, or an offset before the start, reads differently here

=== replacement: first, all, anchored, and without a replacement
x=aXbXc; echo ${x/X/-} ${x//X/-} ${x/#a/-} ${x/%c/-} ${x/X} ${x//X}
x=aaa; echo ${x//a/bb} ${x/#/<} ${x/%/>} ${x//} "${x/a*/[&]}"
x='a*c'; echo ${x/\*/-} ${x/'*'/+} ${x//?/.} ${x/#b/-} ${x/%a/-}
--- stdout
a-bXc a-b-c -XbXc aXbX- abXc abc
bbbbbb <aaa aaa> aaa [&]
a-c a+c ... a*c a*c
--- skip-shell dash
--- differs bash stdout: bash puts the match in place of & in a replacement

=== replacement takes the longest match at the first place it can start
x=xabbbaby; echo ${x/ab*/-} ${x/b*a/-} ${x//b/[\$VEX_MATCH]} ${x//?(a)b/.}
--- stdout
x- xa-by xa[$VEX_MATCH][$VEX_MATCH][$VEX_MATCH]a[$VEX_MATCH]y x....y
--- skip-shell dash,bash

=== a global pattern that matches the empty string replaces once
x=abc; echo ${x//*(z)/-} ${x//#/-}
--- stdout
-abc abc
--- skip-shell dash,bash

=== @/ expands its replacement for every match
x=abcb; echo ${x@/b/<$VEX_MATCH>} ${x@/[ac]/($VEX_MATCH)} ${x@/b}
--- stdout
a<b>c<b> (a)b(c)b ac
--- skip-shell dash,bash

=== length, width and the name of a variable
x=abc; a[3]=x a[7]=y; set -- p q r
echo ${#x} ${#} ${#*} ${#@} ${#a[@]} ${%x} ${!a[@]} ${!a[*]}
typeset -n r=x; echo ${!r} ${!x} ${!a[7]} ${!x[0]}
--- stdout
3 3 3 3 2 3 3 7 3 7
x x a[7] x[0]
--- skip-shell dash,bash

=== utf8-mode counts characters, not bytes
set -o utf8-mode
x=éa; echo ${#x} ${%x} ${x:1} ${x#?} ${x%?} ${x//?/.}
y=日本; echo ${%y} ${y:1} ${#y}
z=$(printf 'a\001'); echo ${%z}
--- stdout
2 2 a a é ..
4 本 2
-1
--- skip-shell dash,bash

=== @Q reads back as the same word, @# and @^
x="it's \$HOME and	tab"; eval "y=${x@Q}"; [ "$y" = "$x" ] && echo same
e=; echo "[${e@Q}]" ${e@#}
x=$(printf 'a\tb\177^\\'); printf '%s\n' "${x@^}"
--- stdout
same
[''] 03010102
a^Ib^?\^\\
--- skip-shell dash,bash

=== lists take only the default and alternative operators
set -- a b c; echo ${*:-x} ${@:+y}
set --; echo ${*:-x} ${@-z}; set -- ""; echo ${*:-x} [${@+w}]
a=(); echo ${a[@]:-empty}
--- stdout
a b c y
x z
x [w]
empty
--- skip-shell dash

=== an empty list is unset for + and - alike, with or without the colon
set --; echo "[${@:+y}]" "[${@+y}]" "[${@-y}]" "[${@:-y}]" "[${*+y}]"
set -- ""; echo "[${@:+y}]" "[${@+y}]" "[${@-y}]" "[${@:-y}]"
unset a; echo "[${a[@]:+z}]" "[${a[@]+z}]" "[${a[@]-z}]"
a=(""); echo "[${a[@]:+z}]" "[${a[@]+z}]" "[${a[@]-z}]" "[${a[@]:-z}]"
set --; n() { echo $#; }; n "${@+y}" "${@:+y}"
--- stdout
[] [] [y] [y] []
[] [y] [] [y]
[] [] [z]
[] [z] [] [z]
0
--- skip-shell dash

=== backslashes in the word of an unquoted ${name-word} follow the unquoted rules
unset u; v=1
echo ${u:-a\ b} ${u:-\*} ${u-\$x} ${u-\\} ${v+\"} ${v:+\*\ x} "${u-\*}" "${u-a\ b}"
: ${u:=\*\*}; echo "$u"
(: ${w?a\ \*}) 2>&1 | sed 's/.*w: //'
cat <<E
${w-\*} ${w-a\ b}
E
--- stdout
a b * $x \ " * x \* a\ b
**
a *
\* a\ b

=== assignment through = applies the attributes and the tilde
unset x; echo ${x=~/d} $x
typeset -i i; echo ${i=1+1} $i
--- env HOME=/h
--- stdout
/h/d /h/d
2 2
--- skip-shell dash

=== undefined operators and operators on prefix forms are bad substitutions
for s in '${x@z}' '${#x-y}' '${x:}' '${x: 1:2:3}' '${@#a}' '${%}' '${a[@]/a/b}' '${%a[@]}' '${1=x}' '${!x#a}' '${x:/a}'; do
    (eval "echo $s") 2>&1 | sed 's/^E: [^:]*: //'
done
--- stdout
${x@z}: bad substitution
${#x-y}: bad substitution
${x:}: bad substitution
${x: 1:2:3}: bad substitution
${@#a}: bad substitution
${%}: bad substitution
${a[@]/a/b}: bad substitution
${%a[@]}: bad substitution
${1=x}: bad substitution
${!x#a}: bad substitution
${x:/a}: bad substitution
--- skip-shell dash,bash

=== ? reports the name and the text; nounset covers trims and computed forms
unset x
(echo ${x?}) 2>&1 | sed 's/^E: [^:]*: //'
(echo ${x?oops $HOME}) 2>&1 | sed 's/^E: [^:]*: //'
set -u
echo ${x-d} ${x+a}
(echo ${x#a}) 2>&1 | sed 's/^E: [^:]*: //'
(echo ${x/a/b}) 2>&1 | sed 's/^E: [^:]*: //'
(echo ${#x}) 2>&1 | sed 's/^E: [^:]*: //'
--- env HOME=/h
--- stdout
x: parameter null or not set
x: oops /h
d
x: parameter not set
x: parameter not set
x: parameter not set
--- differs dash,bash stdout: the messages are our own

=== trims and replacement stay fast on long values
s=$(printf '%0100000d' 0)/x
echo ${s##*/} ${s#*/} ${#s}
t=${s%/*}; echo ${#t}; t=${s%%0*}; echo [$t]; t=${s%*0/x}; echo ${#t}
t=${s//0/}; echo $t; t=${s//[0]/}; echo $t; t=${s//0?/}; echo $t; t=${s/%0\/?/y}; echo ${#t}
t=${s//+(0)/-}; echo $t
--- timeout 5
--- stdout
x x 100002
100000
[]
99999
/x
/x
/x
100000
-/x
--- skip-shell dash,bash

=== trims by literal text around one star: shortest and longest, from either end
for v in "" aXbXa abab /usr/lib/x.so.1 "a*b*c"; do
  for p in '*' 'a' 'a*' '*a' 'ab*ab' 'X*' '*X' '*/' '/*' '*.' '.*' 'so*' '*"*"'; do
    eval "printf '%s|%s|%s|%s|%s|%s\n' \"\$v\" '$p' \"\${v#$p}\" \"\${v##$p}\" \"\${v%$p}\" \"\${v%%$p}\""
  done
done
--- stdout
|*||||
|a||||
|a*||||
|*a||||
|ab*ab||||
|X*||||
|*X||||
|*/||||
|/*||||
|*.||||
|.*||||
|so*||||
|*"*"||||
aXbXa|*|aXbXa||aXbXa|
aXbXa|a|XbXa|XbXa|aXbX|aXbX
aXbXa|a*|XbXa||aXbX|
aXbXa|*a|XbXa||aXbX|
aXbXa|ab*ab|aXbXa|aXbXa|aXbXa|aXbXa
aXbXa|X*|aXbXa|aXbXa|aXb|a
aXbXa|*X|bXa|a|aXbXa|aXbXa
aXbXa|*/|aXbXa|aXbXa|aXbXa|aXbXa
aXbXa|/*|aXbXa|aXbXa|aXbXa|aXbXa
aXbXa|*.|aXbXa|aXbXa|aXbXa|aXbXa
aXbXa|.*|aXbXa|aXbXa|aXbXa|aXbXa
aXbXa|so*|aXbXa|aXbXa|aXbXa|aXbXa
aXbXa|*"*"|aXbXa|aXbXa|aXbXa|aXbXa
abab|*|abab||abab|
abab|a|bab|bab|abab|abab
abab|a*|bab||ab|
abab|*a|bab|b|abab|abab
abab|ab*ab||||
abab|X*|abab|abab|abab|abab
abab|*X|abab|abab|abab|abab
abab|*/|abab|abab|abab|abab
abab|/*|abab|abab|abab|abab
abab|*.|abab|abab|abab|abab
abab|.*|abab|abab|abab|abab
abab|so*|abab|abab|abab|abab
abab|*"*"|abab|abab|abab|abab
/usr/lib/x.so.1|*|/usr/lib/x.so.1||/usr/lib/x.so.1|
/usr/lib/x.so.1|a|/usr/lib/x.so.1|/usr/lib/x.so.1|/usr/lib/x.so.1|/usr/lib/x.so.1
/usr/lib/x.so.1|a*|/usr/lib/x.so.1|/usr/lib/x.so.1|/usr/lib/x.so.1|/usr/lib/x.so.1
/usr/lib/x.so.1|*a|/usr/lib/x.so.1|/usr/lib/x.so.1|/usr/lib/x.so.1|/usr/lib/x.so.1
/usr/lib/x.so.1|ab*ab|/usr/lib/x.so.1|/usr/lib/x.so.1|/usr/lib/x.so.1|/usr/lib/x.so.1
/usr/lib/x.so.1|X*|/usr/lib/x.so.1|/usr/lib/x.so.1|/usr/lib/x.so.1|/usr/lib/x.so.1
/usr/lib/x.so.1|*X|/usr/lib/x.so.1|/usr/lib/x.so.1|/usr/lib/x.so.1|/usr/lib/x.so.1
/usr/lib/x.so.1|*/|usr/lib/x.so.1|x.so.1|/usr/lib/x.so.1|/usr/lib/x.so.1
/usr/lib/x.so.1|/*|usr/lib/x.so.1||/usr/lib|
/usr/lib/x.so.1|*.|so.1|1|/usr/lib/x.so.1|/usr/lib/x.so.1
/usr/lib/x.so.1|.*|/usr/lib/x.so.1|/usr/lib/x.so.1|/usr/lib/x.so|/usr/lib/x
/usr/lib/x.so.1|so*|/usr/lib/x.so.1|/usr/lib/x.so.1|/usr/lib/x.|/usr/lib/x.
/usr/lib/x.so.1|*"*"|/usr/lib/x.so.1|/usr/lib/x.so.1|/usr/lib/x.so.1|/usr/lib/x.so.1
a*b*c|*|a*b*c||a*b*c|
a*b*c|a|*b*c|*b*c|a*b*c|a*b*c
a*b*c|a*|*b*c|||
a*b*c|*a|*b*c|*b*c|a*b*c|a*b*c
a*b*c|ab*ab|a*b*c|a*b*c|a*b*c|a*b*c
a*b*c|X*|a*b*c|a*b*c|a*b*c|a*b*c
a*b*c|*X|a*b*c|a*b*c|a*b*c|a*b*c
a*b*c|*/|a*b*c|a*b*c|a*b*c|a*b*c
a*b*c|/*|a*b*c|a*b*c|a*b*c|a*b*c
a*b*c|*.|a*b*c|a*b*c|a*b*c|a*b*c
a*b*c|.*|a*b*c|a*b*c|a*b*c|a*b*c
a*b*c|so*|a*b*c|a*b*c|a*b*c|a*b*c
a*b*c|*"*"|b*c|c|a*b*c|a*b*c

=== substitutions nested in an operator's fields end where they close
x=abcabc y=b
echo "${x/${y}/Z}" "${x//${y}/${y}${y}}" "${x/${y}c/R}" "${x:${#y}:${#y}}"
echo "${x/${u:-a}/${v:-[}}" "${x#*${y}}" "${x%${y:+c}}"
--- stdout
aZcabc abbcabbc aRabc b
[bcabc cabc abcab

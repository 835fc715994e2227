Conditional expressions: test, [ and [[ ]].

=== few-argument rules of test
for args in '' '""' '-n' '-t' '! -f /' '! !' '! ""' '-f = -f' '\( -f = -f \)' '\( abc \)' \
    '1 -eq 1 -a 2 -lt 1' '1 -eq 1 -o 1/0 -eq 1' '08 -eq 8' 'a -eq 1' '-o ?noglob' \
    '-o !noglob' '-o nosuch' '1+1 -eq 2' 'x -nt /nonexistent' '! \( a = b \)' 'a \< b'; do
    eval "test $args"
    echo "$? $args"
done
--- file x
--- stdout
1 
1 ""
0 -n
0 -t
0 ! -f /
1 ! !
0 ! ""
0 -f = -f
0 \( -f = -f \)
0 \( abc \)
1 1 -eq 1 -a 2 -lt 1
0 1 -eq 1 -o 1/0 -eq 1
0 08 -eq 8
1 a -eq 1
0 -o ?noglob
0 -o !noglob
1 -o nosuch
0 1+1 -eq 2
0 x -nt /nonexistent
0 ! \( a = b \)
0 a \< b
--- differs dash,bash stdout stderr: numeric operands are arithmetic here, and -o takes ?name

=== under posix test reads numbers as decimal; arithmetic still reads octal
set -o posix
test 08 -eq 8 && echo eq8
x=010; [ x -eq 10 ] && [ "$x" -eq 10 ] && echo dec
echo $((010)) $((x))
--- stdout
eq8
dec
8 8
--- skip-shell dash,bash

=== errors of test and [ have status 2
[ a = a; echo $?
test 5 -gt; echo $?
test a b c d e; echo $?
test \( a; echo $?
test -t x; echo $?
--- stdout
2
2
2
2
2
--- stderr-re
.*vell: \[: missing \]
.*vell: test: -gt: missing second argument
.*vell: test: .*unexpected operator/operand
.*vell: test: missing \)
.*vell: test: bad number: x
--- differs dash,bash stdout stderr: the messages and statuses are our own

=== file operators
mkdir dir; : > empty; echo x > full; ln -s full link; chmod 644 full
for e in '-d dir' '-f dir' '-e empty' '-s empty' '-s full' '-h link' '-L full' '-r full' \
    '-x full' '-x dir' '-H full' 'full -ef link' 'full -ef empty' '-O full' '-G full'; do
    [ $e ]; echo "$? $e"
done
--- stdout
0 -d dir
1 -f dir
0 -e empty
1 -s empty
0 -s full
0 -h link
1 -L full
0 -r full
1 -x full
0 -x dir
1 -H full
0 full -ef link
1 full -ef empty
0 -O full
0 -G full
--- differs dash,bash stdout stderr: -H is an operator here

=== data in an arithmetic operand never runs as code
n='a[$(touch pwned)]'
[ "$n" -eq 0 ]; echo $?
[[ $n -eq 0 ]]; echo $?
test -v "$n"; echo $?
ls
--- stdout
2
2
1
--- stderr-re
.*unexpected.*
.*unexpected.*
.*unexpected.*
--- skip-shell dash
--- differs bash stdout stderr: bash runs a command substitution in a subscript inside a value

=== [[ -v ]] evaluates a subscript written in the script, and one from a value only as arithmetic
a=(5 6 7); i=1
[[ -v a[$i] ]] && echo set1
[[ -v a[i+2] ]] || echo unset3
[[ -v a[$(echo 2)] ]] && echo set2
e='a[$(touch pwned)]'
[[ -v $e ]] 2>/dev/null; echo $?
( : $((e)) ) 2>/dev/null; echo $?
ls
--- stdout
set1
unset3
set2
1
1
--- skip-shell dash,bash

=== [[ ]] matches patterns, short-circuits and sets VEX_MATCH
[[ abc == a* ]]; echo $? $VEX_MATCH
[[ abc != b* ]]; echo $?
[[ abc == "a*" ]]; echo $?
p='a?c'; [[ abc = $p ]]; echo $?
[[ -n "" || ( x < y && ! -e /nonexistent ) ]]; echo $?
[[ -f /nonexistent && $(echo ran >&2) ]]; echo $?
x=5; [[ $x -gt 3 && 2 -le $x ]]; echo $?
[[ ~ == "$HOME" ]]; echo $?
[[ -z $unset ]]; echo $?
--- stdout
0 abc
0
1
0
0
1
0
0
0
--- skip-shell dash,bash

=== [[ =~ ]] matches an extended regular expression anywhere and fills BASH_REMATCH
x='key=value rest'
[[ $x =~ ^([a-z]+)=([a-z]+)( (q))? ]]; echo $? "${#BASH_REMATCH[@]}" "<${BASH_REMATCH[0]}>" \
    "<${BASH_REMATCH[1]}>" "<${BASH_REMATCH[2]}>" "<${BASH_REMATCH[4]}>"
[[ xyz =~ y ]]; echo $? $BASH_REMATCH
[[ xyz =~ ^y ]]; echo $? ${BASH_REMATCH-unset}
[[ 2024-01-05 =~ ^[[:digit:]]{4}-([0-9]+)-.*$ ]] && echo month ${BASH_REMATCH[1]}
[[ abc =~ ( b)|b && 1 -eq 1 ]]; echo $? $BASH_REMATCH
[[ (a =~ a) ]]; echo $?
--- stdout
0 5 <key=value> <key> <value> <>
0 y
1 unset
month 01
0 b
0
--- skip-shell dash

=== quoted parts of a regular expression match literally; unquoted values are expressions
re='^a.c$'
for s in abc a.c; do
    [[ $s =~ $re ]]; r1=$?
    [[ $s =~ "$re" ]]; r2=$?
    [[ $s =~ "a.c" ]]; r3=$?
    [[ $s =~ a\.c ]]; r4=$?
    [[ $s =~ ^'a.'c ]]; r5=$?
    echo $s $r1 $r2 $r3 $r4 $r5
done
[[ '^a.c$' =~ "$re" ]]; echo $?
[[ 'aa(b)' =~ a+\(b\) ]]; echo $?
[[ 'a b' =~ a\ b ]]; echo $?
--- stdout
abc 0 1 1 1 1
a.c 0 1 0 0 0
0
0
0
--- skip-shell dash

=== a bad regular expression is status 2 with a message
re='a('; [[ abc =~ $re ]]; echo $?
[[ abc =~ $re || 1 -eq 1 ]]; echo $?
--- stdout
2
2
--- stderr-re
.*a\(: .+
.*a\(: .+
--- skip-shell dash,bash

=== a function holding =~ lists as text that reads back the same
f() { [[ $1 =~ ^x(a|b)+$ && $1 =~ ( a)|b ]] && echo yes; }
typeset -f f
eval "$(typeset -f f | sed s/f/g/)"
g 'xab'
g 'x a' || echo no
--- stdout
f() {
	[[ $1 =~ ^x(a|b)+$ && $1 =~ ( a)|b ]] && \echo yes 
} 
yes
no
--- skip-shell dash,bash

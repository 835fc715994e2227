Command substitution, backquotes, ${ list;} in the shell itself and ${|list;} with REPLY.

=== trailing newlines go, inner ones stay, NUL bytes are dropped
x=$(printf 'a\n\nb\n\n\n'); echo "[$x]"
x=$(printf 'a\0b'); echo "[$x]"
x=$(printf '\n\n'); echo "[$x]"
--- stdout
[a

b]
[ab]
[]
--- differs bash stderr: bash warns of the NUL byte

=== unquoted results are split, quoted ones are not
set -- $(echo 'a  b'); echo $#
set -- "$(echo 'a  b')"; echo $#
set -- $(true); echo $#
set -- "$(true)"; echo $#
--- stdout
2
1
0
1

=== the status of the last substitution is the status of a command without a word
x=$(false); echo $?
x=$(exit 3) y=$(true); echo $?
x=$(false) true; echo $?
--- stdout
1
0
0

=== backquotes with their backslash rules, nested forms
x=val
echo `echo \$x | tr a-z A-Z` `echo '\$x'`
echo `echo a\\b` "`echo \"dq\"`"
echo $(echo $(echo nested))
echo "$(echo "inner quotes")"
--- stdout
VAL $x
ab dq
nested
inner quotes

=== a here-document inside $( ) closes both
x=$(cat <<E
line one
E
)
echo "[$x]"
y=$(<<E
short form

E
)
echo "[$y]"
--- stdout
[line one]
[short form]
--- differs dash,bash stdout: $(<<E) gives the here-document's body here

=== $(<file) reads the file; a missing one warns and gives status 1
echo content >f
echo "$(<f)"
echo "[$(<nosuch)]"
x=$(<nosuch); echo st=$?
--- stdout
content
[]
st=1
--- stderr
W: vell: nosuch: can't open $(<...) file: No such file or directory
W: vell: nosuch: can't open $(<...) file: No such file or directory
--- skip-shell dash,bash

=== only a redirection of another kind is refused
x=$(>f)
--- stderr
E: vell: funny $()-command: >f
--- status 1
--- skip-shell dash,bash

=== ${ list;} runs in the shell: assignments and positional parameters stay
x=0
echo ${ echo hi; x=1; }
echo $x
set -- a b c
: ${ shift; }
echo $1 $#
: ${ set -- p q; }
echo $1 $#
y=${ echo out; return 5; echo never; }; echo "$y $?"
--- stdout
hi
1
b 2
p 2
out 5
--- skip-shell dash,bash

=== ${ list;} leaves no file behind, not even while it runs
mkdir t
TMPDIR=$PWD/t
echo "[${ echo in; ls -A t; }]"
ls -A t
--- stdout
[in]
--- skip-shell dash,bash

=== exit inside ${ list;} ends only the list and keeps its status
trap 'echo EXIT' EXIT
echo before ${ echo x; exit 4; echo y; } after
v=${ echo v; exit 3; }; echo "$? [$v]"
f() { exit 5; }; v=${ f; echo no; }; echo "$? [$v]"
v=${ (exit 6); echo sub $?; }; echo "[$v]"
exit 7
--- stdout
before x after
3 [v]
5 []
[sub 6]
EXIT
--- status 7
--- skip-shell dash,bash

=== an interrupt inside ${ list;} still ends the shell
x=${ kill -INT $$; sleep 1; echo in; }
echo never
--- stdout
--- status -2
--- skip-shell dash,bash

=== ${|list;} yields REPLY and keeps the outer REPLY
REPLY=old
echo ${| REPLY=value; }
echo $REPLY
set -- ${| REPLY='a b'; }; echo $#
echo "${| REPLY='a b'; }"
--- stdout
value
old
2
a b
--- skip-shell dash,bash

=== a substitution error does not leave stdout redirected
x=$(echo a; nosuch)
echo "[$x] $?"
--- stdout
[a] 127
--- stderr
W: vell: nosuch: inaccessible or not found
--- differs dash,bash stderr: the messages are our own

=== an error inside ${ list;} is not swallowed: it ends the non-interactive shell
echo before ${ : ${nosuch?gone}; } after
echo never
--- stderr
E: vell: nosuch: gone
--- status 1
--- skip-shell dash,bash

=== echo and print over plain words run without a child, with the same results
x=$(echo "a  b" c); echo "[$x]"
set -- p q; x=$(print -r -- "$@" $# -n); echo "[$x]"
x=$(echo -n x; ); echo "[$x]y"
x=$(print -n "a\0b\n\n\n"); echo "[$x]"
x=$(print -u2 to-stderr 2>&1); echo "[$x]"
x=$(echo $RANDOM $RANDOM); set -- $x; [ "$1" != "$2" ] && echo random differs
[ "$(echo $BASHPID)" != "$$" ] && echo child pid
echo() { print "fn:$*"; }; x=$(echo hi); unset -f echo; echo "[$x]"
x=$(echo); echo "status $?"
--- stdout
[a  b c]
[p q 2 -n]
[x]y
[ab]
[to-stderr]
random differs
child pid
[fn:hi]
status 0
--- skip-shell dash,bash

=== an error in a substitution's words stays inside it
set -u
x=$(echo "$nosuch"); echo "status $? [$x]"
--- stdout
status 1 []
--- stderr
E: vell: nosuch: parameter not set
--- skip-shell dash,bash

=== a substitution runs what its command word finds outside it
alias echo='echo A:'
x=$(echo hi); printf '%s\n' "[$x]"
unalias echo
print() { echo "fn:$*"; }
x=$(print -r hi); printf '%s\n' "[$x]"
echo() { printf 'fe:%s\n' "$*"; }
x=$(command echo c); printf '%s\n' "[$x]"
x=$(builtin echo b); printf '%s\n' "[$x]"
x=$(\echo q); printf '%s\n' "[$x]"
unset -f echo print
printf() { command printf "pf:$@"; }
x=$(printf '%s' z); command printf '%s\n' "[$x]"
--- stdout
[A: hi]
[fn:-r hi]
[c]
[b]
[fe:q]
[pf:z]
--- skip-shell dash,bash

=== echo, print and printf give the same output and status in a substitution as in a child
exec 2>&1
for a in "-e a\tb" "-E a\tb" "-n x" "- x" "-- x" "-nx y" "-en a\tb" "-e" "-n"; do
    x=$(echo $a) y=$(echo $a; exit)
    [ "$x" = "$y" ] || echo "differs: echo $a"
    print -r -- "echo $a|$x|"
done
for a in "-r a\tb" "-R -n x" "-R -e x" "-Rn x" "-- -n" "-l a b" "-N a b" "-c a b" "-A 65 66" \
    "-p x" "+n x" "-e a\tb" "-n" "-x y" "- x" "-u1 one" "-u2 two"; do
    x=$(print $a); s=$? y=$(print $a; exit); t=$?
    [ "$x $s" = "$y $t" ] || echo "differs: print $a"
    print -r -- "print $a|$x|$s"
done
for a in "-v y z" "-- %s z" "%d z" "-x"; do
    x=$(printf $a); s=$? y=$(printf $a; exit); t=$?
    [ "$x $s" = "$y $t" ] || echo "differs: printf $a"
    print -r -- "printf $a|$x|$s"
done
--- stdout-esc
echo -e a\\tb|a\tb|
echo -E a\\tb|a\\tb|
echo -n x|x|
echo - x|- x|
echo -- x|-- x|
echo -nx y|-nx y|
echo -en a\\tb|a\tb|
echo -e||
echo -n||
print -r a\\tb|a\\tb|0
print -R -n x|x|0
print -R -e x|-e x|0
print -Rn x|x|0
print -- -n|-n|0
print -l a b|a
b|0
print -N a b|ab|0
print -c a b|a  b|0
print -A 65 66|AB|0
E: vell: print: -p: no coprocess
E: vell: print: -p: no coprocess
print -p x||1
print +n x|+n x|0
print -e a\\tb|a\tb|0
print -n||0
E: vell: print: -x: unknown option
E: vell: print: -x: unknown option
print -x y||1
print - x|x|0
print -u1 one|one|0
two
two
print -u2 two||0
printf -v y z||0
printf -- %s z|z|0
W: vell: printf: z: bad number
W: vell: printf: z: bad number
printf %d z|0|1
E: vell: printf: -x: unknown option
E: vell: printf: -x: unknown option
printf -x||2
--- skip-shell dash,bash

=== a substitution's words are split and globbed as outside it; the rest needs a child
IFS=:; v=a:b; x=$(echo $v); printf '%s\n' "[$x]"
x=$(echo "$v"); printf '%s\n' "[$x]"
IFS=' '
touch f1 f2; x=$(echo f*); printf '%s\n' "[$x]"
set -f; x=$(echo f*); printf '%s\n' "[$x]"; set +f
x=$(echo out >&2); printf '%s\n' "[$x]"
x=$(v=in echo "$v"); printf '%s\n' "[$x]"
trap 'echo ERR $?' ERR
x=$(printf '%d' z 2>/dev/null); echo "st $?"
trap - ERR
trap 'echo EXIT' EXIT
x=$(echo a); printf '%s\n' "[$x]"
--- stdout
[a b]
[a:b]
[f1 f2]
[f*]
[]
[a:b]
ERR 1
st 1
[a]
EXIT
--- stderr
out
--- skip-shell dash

=== set -x and errexit see a substitution's command as they see it outside
set -x
x=$(echo hi); y=$(print -n a)
set +x
set -e
exec 2>/dev/null
x=$(printf '%d' z) || echo "failed $? [$x]"
x=$(printf '%d' z)
echo never
--- stdout
failed 1 [0]
--- stderr
+ echo hi
+ x=hi 
+ print -n a
+ y=a 
+ set +x
--- status 1
--- skip-shell dash,bash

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

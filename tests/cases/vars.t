Variables: positional and special parameters, assignments, arrays, special variables and
the environment handed to programs.

=== positional parameters above 9 need braces; $# counts them
set -- a b c d e f g h i j k
echo ${10} ${11} $10 $#
set --
echo ${1-unset} $#
--- stdout
j k a0 11
unset 0

=== $? keeps the low 8 bits of the status
f() { return 300; }
f
echo $?
--- stdout
44
--- differs dash stdout: dash keeps the whole value a function returns

=== appending to a text variable
x=ab
x+=cd
x+=
echo $x ${#x}
--- stdout
abcd 4
--- skip-shell dash

=== array elements by subscript expression
a[5]=50 a[2]=20 i=1
a[i+1]=21 a[$((i*5))]+=1
echo $((a[2])) $((a[5])) $((a[0] + 0))
--- stdout
21 501 0
--- skip-shell dash

=== imported variables are exported again
echo $IMP
/usr/bin/env | grep '^IMP='
--- env IMP=from outside
--- stdout
from outside
IMP=from outside

=== programs get the environment sorted by name
ZB=1 B_=2 Ba=3 AA=4 /usr/bin/env | grep '^[ABZ][A-Z_a-z]='
--- stdout
AA=4
B_=2
Ba=3
ZB=1
--- differs bash stdout: bash passes the environment in an order of its own

=== an assignment before a program is temporary and leaves the variable exported
PATH=/usr/bin:/bin:/nonexistent /usr/bin/env | grep '^PATH='
/usr/bin/env | grep -c '^PATH='
echo $PATH
X=tmp /usr/bin/true
echo ${X-unset}
--- stdout
PATH=/usr/bin:/bin:/nonexistent
1
/usr/bin:/bin
unset

=== RANDOM gives numbers in range that an assignment does not replay
RANDOM=1
a=$RANDOM
RANDOM=1
b=$RANDOM
case $a in $b) echo same ;; *) echo differ ;; esac
case $((a >= 0 && a <= 32767)) in 1) echo in range ;; esac
--- stdout
differ
in range
--- skip-shell dash
--- differs bash stdout: bash replays the sequence after RANDOM is assigned

=== SECONDS counts from the value assigned
SECONDS=100
echo $((SECONDS >= 100 && SECONDS < 105))
--- stdout
1

=== EPOCHREALTIME is seconds, a dot and microseconds
echo $EPOCHREALTIME
--- stdout-re
[0-9]+\.[0-9]{6}
--- skip-shell dash

=== special variables refuse values that are no numbers; TMOUT is an integer
(HISTSIZE=abc)
(OPTIND=1x)
TMOUT=abc
echo after $TMOUT
--- stdout
after 0
--- stderr
E: vell: HISTSIZE: bad number: abc
E: vell: OPTIND: bad number: 1x
--- differs dash,bash stdout stderr: the messages are our own, and TMOUT is an integer here

=== LINENO counts lines of a script and can be moved
LINENO=100
echo $LINENO
echo $LINENO
--- mode file
--- stdout
100
101
--- differs dash,bash stdout: an assignment to LINENO moves the count here

=== LINENO counts the lines of a -c string
echo $LINENO
echo $LINENO; f() {
    echo in $LINENO
}

f; echo $LINENO
--- stdout
1
2
in 3
6
--- skip-shell dash

=== in an ERR trap LINENO is the line of the command that failed
trap 'echo "err at $LINENO"' ERR
if true; then
    false
fi
while :; do
    false
    break
done
--- mode file
--- stdout
err at 3
err at 6
--- skip-shell dash

=== attributes shape values
typeset -i16 x=255
typeset -u y=abc
typeset -Z5 n=42
typeset -L3 s=abcdef
typeset -R3 r=abcdef
typeset -i1 c=65
typeset -L w
w=abcd
w=xy
echo "$x $y $n $s $r $c [$w]"
typeset -p c n
--- stdout
16#ff ABC 00042 abc def 1#A [xy  ]
typeset -i1 c=16#41
typeset -R5 -Z n=00042
--- skip-shell dash,bash

=== arrays are listed element by element
set -A a 1 'b c'
a[5]=five
typeset -p a
unset 'a[1]'
typeset -p a
unset 'a[*]'
typeset -p a
--- stdout
set -A a
typeset a[0]=1
typeset a[1]='b c'
typeset a[5]=five
set -A a
typeset a[0]=1
typeset a[5]=five
--- skip-shell dash,bash

=== read-only variables keep their value
readonly ro=1
typeset -x ro
(typeset -i ro)
(ro=2)
unset ro
echo $ro
--- stdout
1
--- stderr
E: vell: typeset: read-only: ro
E: vell: read-only: ro
W: vell: unset: read-only: ro
--- skip-shell dash
--- differs bash stderr: the messages are our own

=== name references are followed, also through each other
typeset -n r=x
r=1
typeset -n q=r
q=2
echo $x $r $q
(typeset -n s=s)
--- stdout
2 2 2
--- stderr
E: vell: typeset: s: expression recurses on parameter
--- status 1
--- skip-shell dash
--- differs bash stderr: the message is our own

=== typeset in a function makes locals; special behaviour follows the visible variable
f() { typeset v=in IFS=:; x=a:b; set -- $x; echo $v $#; }
v=out
f
x=a:b
set -- $x
echo $v $#
--- stdout
in 2
out 1
--- skip-shell dash

=== unset of a local removes it, so the variable further out is seen again
x=g; IFS=,
f() { local x=l IFS=:; unset x IFS; echo "${x-unset}"; v='a b'; set -- $v; echo $#; x=new; }
f; echo "$x"
g() { local y=1; h; echo "${y-gone}"; }; h() { unset y; }; y=top; g
k() { local n; for i in 1 2 3; do local n=$i; unset n; done; echo "${n-none}"; }; unset n; k
--- stdout
g
1
new
top
none
--- skip-shell dash,bash

=== a read-only exported integer stays so after a program ran
typeset -i EI=16#10
export EI
readonly EI
/usr/bin/env | grep '^EI='
(EI=3)
typeset -p EI
--- stdout
EI=16#10
typeset -i -x -r EI=16#10
--- stderr
E: vell: read-only: EI
--- skip-shell dash
--- differs bash stdout stderr: an integer keeps its base and typeset -p its form here

=== an imported value that becomes integer must be a number
typeset -i N M
echo $N $M
--- env N=3+4
--- env M=12
--- stdout
0 12
--- skip-shell dash
--- differs bash stdout: an imported value that is no number does not become an integer here

=== a name that arrives as data has its subscript evaluated, never run
v='g[$(touch pwned)]'
for cmd in 'typeset "$v"=1' 'read "$v" <<<x' 'export "$v"' 'readonly "$v"' 'integer "$v"' \
    'f() { local "$v"; }; f' 'typeset -x "$v"' 'typeset -i "$v"=2' 'g=(1); unset "$v"'; do
    ( eval "$cmd" ) 2>/dev/null
done
ls
k='n[1+1]' val='a b'; typeset "$k=$val"; read "$k" <<<'r s'; echo "${n[2]}"
i=2; typeset a[$i]=x b[$(echo 1)]=y; export c[i+1]=z; echo "${a[2]} ${b[1]} ${c[3]}"
--- stdout
r s
x y z
--- skip-shell dash,bash

=== a value that does not fit a new attribute keeps the variable as it was
typeset -i EPOCHREALTIME 2>/dev/null; echo "status $?"
case $EPOCHREALTIME in [1-9]*.??????) echo time;; *) echo "[$EPOCHREALTIME]";; esac
z=1.5; typeset -i z 2>/dev/null; echo "status $? [$z]"; typeset -p z
--- stdout
status 1
time
status 1 [1.5]
typeset z=1.5
--- skip-shell dash,bash

=== unset RANDOM makes it an ordinary variable
unset RANDOM
RANDOM=7
echo $RANDOM $RANDOM
--- stdout
7 7

=== a subscript in a value given to an integer variable runs no command
n='a[$(touch pwned)]'
typeset -i m
(m=$n)
(typeset -i n)
for f in *; do echo "$f"; done
--- stdout
*
--- stderr
W: vell: $(touch pwned): unexpected '$'
W: vell: $(touch pwned): unexpected '$'
--- skip-shell dash
--- differs bash stdout stderr: bash runs a command substitution in a subscript inside a value

=== COLUMNS and LINES take only sizes that make sense
COLUMNS=3; echo $COLUMNS
COLUMNS=100; echo $COLUMNS
LINES=1; echo $LINES
LINES=50; echo $LINES
--- stdout
80
100
24
50
--- differs dash,bash stdout: COLUMNS and LINES refuse sizes too small here

=== LINENO is the command's line before anything assigns it
echo $LINENO ${LINENO-unset}
f() {
  echo $LINENO
}
PS4='$LINENO+ '
set -x
f
--- mode file
--- stdout
1 1
3
--- stderr
7+ f
3+ echo 3
--- skip-shell dash,bash

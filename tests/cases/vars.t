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

=== appending to a text variable
x=ab
x+=cd
x+=
echo $x ${#x}
--- stdout
abcd 4

=== array elements by subscript expression
a[5]=50 a[2]=20 i=1
a[i+1]=21 a[$((i*5))]+=1
echo $((a[2])) $((a[5])) $((a[0] + 0))
--- stdout
21 501 0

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

=== SECONDS counts from the value assigned
SECONDS=100
echo $((SECONDS >= 100 && SECONDS < 105))
--- stdout
1

=== EPOCHREALTIME is seconds, a dot and microseconds
echo $EPOCHREALTIME
--- stdout-re
[0-9]+\.[0-9]{6}

=== special variables refuse values that are no numbers; SECONDS is an integer
(TMOUT=abc)
(SECONDS=1x)
echo after $?
--- stdout
after 1
--- stderr
E: vell: TMOUT: bad number: abc
W: vell: 1x: bad number: Invalid argument

The printf builtin: conversions, escapes, reuse of the format, number errors, -v.

=== conversions of strings and characters
printf '[%s][%5s][%-5s][%.2s][%5.1s]\n' abc abc abc abc abc
printf '[%c][%c][%3c][%-3c]\n' hello x y z
printf '[%s][%c]\n'
printf '%b|%b|%b\n' 'a\tb' '\0101\101\x41' 'back\\slash\q'
--- stdout-esc
[abc][  abc][abc  ][ab][    a]
[h][x][  y][z  ]
[][\0]
a\tb|AAA|back\\slash\\q
--- skip-shell dash

=== integer conversions are 64 bits wide
printf '%d %i %o %u %x %X\n' 42 -42 8 7 255 255
printf '%d %d\n' 9223372036854775807 -9223372036854775808
printf '%u %x %o\n' -1 -1 18446744073709551615
printf '%d %d %d %d\n' 0x1f 010 ' 12' +3
printf '%d %d %x\n' "'A" '"B' "'"
printf '[%5d][%-5d][%05d][%+d][% d][%.3d][%#x][%#o]\n' 7 7 7 7 7 7 255 8
printf '[%*d][%-*d][%*d][%.*d]\n' 4 7 4 7 -4 7 3 7
printf '%ld %lld %hd %jd %zd\n' 1 2 3 4 5
--- skip-shell dash
--- stdout
42 -42 10 7 ff FF
9223372036854775807 -9223372036854775808
18446744073709551615 ffffffffffffffff 1777777777777777777777
31 8 12 3
65 66 0
[    7][7    ][00007][+7][ 7][007][0xff][010]
[   7][7   ][7   ][007]
1 2 3 4 5

=== floating-point conversions
printf '%f %.2f %8.3f|%-8.1f|%e %E\n' 1.5 3.14159 2.5 2.5 12345.678 0.00012
printf '%g %g %G %g %.3g\n' 0.0001 1e10 1e-10 100 3.14159
printf '%.0f %.0f %f\n' 2.5 3.5 "'a"
--- stdout
1.500000 3.14    2.500|2.5     |1.234568e+04 1.200000E-04
0.0001 1e+10 1E-10 100 3.14
2 4 97.000000

=== escapes in the format
printf 'a\tb\\c\n\101\0101\x41\"\q|\e|\a\n' | od -An -tx1 | tr -d ' \n'; echo
printf '%%|%s%%\n' x
--- stdout
6109625c630a41083141225c717c1b7c070a
%|x%
--- skip-shell dash

=== the format is reused while arguments remain
printf '%s=%s\n' a 1 b 2 c
printf '<%s>' x y z; echo
printf 'no conversions\n' extra args
printf '%s\n'
printf '%b-' a 'b\c' c d; echo
printf 'x%sy\n' 1 2 3
--- stdout
a=1
b=2
c=
<x><y><z>
no conversions

a-b
x1y
x2y
x3y

=== arguments that are not numbers warn and give status 1
printf '%d|' 3x abc 1.5 ''; echo " $?"
printf '%d|' 99999999999999999999; echo " $?"
printf '%f|' 1.5z; echo " $?"
printf '%d|' 5; echo " $?"
--- stdout
3|0|1|0| 1
9223372036854775807| 1
1.500000| 1
5| 0
--- stderr
W: vell: printf: 3x: bad number
W: vell: printf: abc: bad number
W: vell: printf: 1.5: bad number
W: vell: printf: 99999999999999999999: Numerical result out of range
W: vell: printf: 1.5z: bad number
--- skip-shell dash,bash

=== bad conversions and usage errors
printf 'a%yb\n' x; echo " $?"
printf 'end%'; echo " $?"
printf; echo "$?"
printf -z x; echo "$?"
--- stdout
a 1
end 1
2
2
--- stderr
E: vell: printf: %y: bad conversion
E: vell: printf: %: missing conversion
E: vell: printf: usage: printf [-v name] format [argument ...]
E: vell: printf: -z: unknown option
--- skip-shell dash,bash

=== %q quotes for the shell to read back
printf '%q ' 'a b' '' "it's" plain; echo
eval "set -- $(printf '%q ' 'x y' "a'b" '$z')"; printf '<%s>' "$@"; echo
--- stdout
'a b' '' 'it'\''s' plain 
<x y><a'b><$z>
--- skip-shell dash,bash

=== output errors are reported
printf '%s\n' text >/dev/full; echo "status $?"
--- stdout
status 1
--- stderr
E: vell: printf: write: No space left on device
--- skip-shell dash,bash

=== -v assigns instead of printing
printf -v x '%s-%03d' a 7; echo "$x"
printf -v 'a[3]' '%x' 255; echo "${a[3]}"
printf -v y '%s,' p q r; echo "$y"
f() { typeset z; printf -v z in; echo "$z"; }; f; echo "[${z-unset}]"
printf -v 1x hi; echo "$?"
readonly r; printf -v r x; echo "$?"
printf -v n '%d' zz; echo "$? [$n]"
--- stdout
a-007
ff
p,q,r,
in
[unset]
2
1
1 [0]
--- stderr
E: vell: printf: 1x: not an identifier
E: vell: printf: r: read-only
W: vell: printf: zz: bad number
--- skip-shell dash,bash

=== printf is a regular builtin a function can replace
command -V printf
printf() { echo "mine: $*"; }
printf '%s' x
unset -f printf
printf '%s\n' back
PATH=/nonexistent printf '%s\n' 'no path needed'
--- stdout
printf is a shell builtin
mine: %s x
back
no path needed
--- skip-shell dash,bash

=== printf in a command substitution
x=$(printf '%s-%d\n\n' a 5); echo "[$x]"
y=$(printf '%d' zz 2>/dev/null); echo "$? [$y]"
z=$(printf -v q hi; echo "q=$q"); echo "$z [${q-unset}]"
printf 'a\0b' | od -An -c | tr -d ' '
echo "$(printf 'a\0b')" | od -An -c | tr -d ' '
--- stdout
[a-5]
1 [0]
q=hi [unset]
a\0b
ab\n
--- skip-shell dash,bash

=== characters are UTF-8 sequences in utf8-mode
set -U
printf '%c|%d|%c|%x\n' é "'é" ab "'€"
set +U
printf '%c|%d\n' é "'é" | od -An -tx1 | tr -d ' '
--- stdout
é|233|a|20ac
c37c3139350a
--- skip-shell dash,bash

The read builtin.

=== field splitting into names
printf 'a b c\n' > in
read x y < in; echo "[$x][$y]"
printf ' a \n' > in
read x < in; echo "[$x]"
IFS= read x < in; echo "[$x]"
printf 'a:b::c d\n' > in
IFS=': ' read p q r s < in; echo "[$p][$q][$r][$s]"
printf 'x\\ y z\n' > in
read p q < in; echo "[$p][$q]"
printf 'one\n' > in
read p q < in; echo "[$p][$q]"
--- stdout
[a][b c]
[a]
[ a ]
[a][b][][c d]
[x y][z]
[one][]

=== backslashes, end of file and delimiters
printf 'a\\\nb\n' > in
read x < in; echo "[$x]"
read -r x < in; echo "[$x]"
printf abc > in
read x < in; echo "$? [$x]"
read -N 3 x <<< abcdef; echo "[$x]"
read -n 2 x <<< abcdef; echo "[$x]"
read -d : x <<< 'a:b'; echo "[$x]"
printf 'a\0b' > in
read -d '' x < in; echo "[$x]"
read -N -1 x < in; echo "$? ${#x}"
--- stdout
[ab]
[a\]
1 [abc]
[abc]
[ab]
[a]
[a]
0 2
--- skip-shell dash
--- differs bash stdout stderr: read -N -1 reads to the end of the input here

=== a backslash in IFS still escapes the character after a delimiter
IFS=' \' read x y <<'E'
a \ b
E
printf '[%s][%s]\n' "$x" "$y"
IFS='\' read x y <<'E'
a\\b\c
E
printf '[%s][%s]\n' "$x" "$y"
IFS='\' read -r x y <<'E'
a\b
E
printf '[%s][%s]\n' "$x" "$y"
--- stdout
[a][ b]
[a\bc][]
[a][b]

=== line mode leaves the rest of the input unread
printf 'l1\nl2\nl3\n' > in
{ read a; read b; cat; } < in
printf 'l1\nl2\n' | { read a; cat; }
--- stdout
l3
l2

=== arrays and character codes
read -A arr <<< '1 2  3'; echo "${#arr[@]} ${arr[2]}"
arr=(x y z w); read -A arr <<< 'q'; echo "${#arr[@]} ${arr[0]}"
printf 'AB' > in
read -a v < in; echo "${v[0]} ${v[1]}"
--- stdout
3 3
1 q
65 66
--- skip-shell dash,bash

=== REPLY, prompt only for terminals, time-out
echo hi > in
read < in; echo "$REPLY"
read 'x?Name: ' < in; echo "$x"
{ sleep 2; echo late; } | { read -t 0.2 x; echo "$? [$x]"; }
--- stdout
hi
hi
142 []
--- skip-shell dash,bash

=== errors have status 2
read -A a b < /dev/null; echo $?
read -t abc x < /dev/null; echo $?
read -u5 x; echo $?
readonly ro; echo v | { read ro; echo $?; }
read -N x y < /dev/null; echo $?
--- stdout
2
2
2
2
2
--- stderr-re
.*read: too many arguments
.*read: syntax error: bad number 'abc'
.*read: -u: 5: .*
.*read: ro: read-only
.*read: bad number: x
--- skip-shell dash,bash

=== the prompt goes to a terminal
bob
--- mode pty
--- args -c 'read "x?Name: "; echo "got $x"'
--- stdout
Name: bob
got bob
--- skip-shell dash,bash

=== a silent terminal times out
--- mode pty
--- args -c 'read -t 0.05 x; echo "status $?"'
--- stdout
status 142
--- skip-shell dash

=== read -s adds its input to the history after the command that ran it
echo x
read -s v <<< "saved line"
fc -l
--- mode stdin
--- args -i
--- env PS1=#
--- stdout-esc
x
1\techo x
2\tread -s v <<< "saved line"
3\tsaved line
--- stderr-nonl
W: vell: can't find tty fd: Inappropriate ioctl for device
W: vell: won't have full job control
####
--- skip-shell dash,bash

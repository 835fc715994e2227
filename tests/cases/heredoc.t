Here-document and here-string input: bodies small enough travel in a pipe, larger ones in a
temporary file; the reader sees the same bytes either way, on any descriptor.

=== bodies of every size around the pipe's limits arrive whole
for n in 0 1 4095 4096 4097 65535 65536 65537 200000; do
    body=$(printf "%0${n}d" 0)
    [ "$n" = 0 ] && body=
    got=$(cat <<E | wc -c
$body
E
)
    hs=$(cat <<<"$body" | wc -c)
    echo "$n $got $hs"
done
--- stdout
0 1 1
1 2 2
4095 4096 4096
4096 4097 4097
4097 4098 4098
65535 65536 65536
65536 65537 65537
65537 65538 65538
200000 200001 200001
--- skip-shell dash

=== commands reading one body in turn share its offset, small or large
for n in 10 100000; do
    rest=$(printf "%0${n}d" 7)
    { read first; read second; wc -c; } <<E
one
two
$rest
E
    echo "$first $second"
done
--- stdout
11
one two
100001
one two

=== a small body is a pipe, so no file is made for it
mkdir t
TMPDIR=$PWD/t
stat -L -c %F /dev/stdin <<E
$(ls -A t)
E
stat -L -c %F /dev/stdin <<<x
ls -A t
--- stdout
fifo
fifo
--- skip-shell dash

=== a here-document on a descriptor above 0 reaches the programs the command runs
sh -c 'cat <&3' 3<<<hi
sh -c 'cat <&3' 3<<E
doc
E
big=$(printf '%070000d' 0)
sh -c 'wc -c <&4' 4<<E
$big
E
exec 5<<<kept
sh -c 'cat <&5' 5<&5
exec 5<&-
--- stdout
hi
doc
70001
kept
--- skip-shell dash

=== here-documents nested 400 levels deep in substitutions
s='echo end'
i=0
while [ $i -lt 400 ]; do
    s="cat <<E$i
\$(
$s
)
E$i"
    i=$((i + 1))
done
printf '%s\n' "$s" >nest
"$VELL" ./nest
--- env VELL=@SHELL@
--- timeout 120
--- stdout
end

=== a restricted shell may not move the temporary directory
(TMPDIR=/tmp); echo st=$?
(typeset TMPDIR=/tmp); echo st=$?
(TMPDIR=/ cat </dev/null); echo st=$?
(unset TMPDIR); echo st=$?
echo "[$TMPDIR]"
--- argv0 rvell
--- stdout
st=1
st=1
st=1
st=1
[]
--- stderr
E: rvell: TMPDIR: restricted
E: rvell: typeset: TMPDIR: restricted
E: rvell: TMPDIR: restricted
W: rvell: unset: read-only: TMPDIR
--- skip-shell dash,bash

=== bodies read again in a loop expand afresh each time, substitutions and all
alias e='echo al'
for i in 1 2 3; do
    x=$i
    cat <<A
a$x ${x:+set} $((x * 2)) \$x ${#x}
A
    cat <<B
b$x $(e $x) `echo bq$x`
B
    [ $i = 2 ] && alias e='echo changed'
done
:
--- stdout
a1 set 2 $x 1
b1 al 1 bq1
a2 set 4 $x 1
b2 al 2 bq2
a3 set 6 $x 1
b3 changed 3 bq3
--- skip-shell dash,bash

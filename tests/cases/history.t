Interactive history: typed commands enter the list and the history file, and fc lists, edits
and re-runs them. Most cases type into an interactive shell on standard input (-i): prompts then
go to standard error, and PS1 shows the history number of the next command (! in PS1).

=== a command typed over three lines is one entry; fc -l indents its continuation lines
echo one
for i in a b
do echo $i
done
fc -l
--- mode stdin
--- args -i
--- env PS1=!#
--- stdout-esc
one
a
b
1\techo one
2\tfor i in a b
\tdo echo $i
\tdone
--- stderr-nonl
W: vell: can't find tty fd: Inappropriate ioctl for device
W: vell: won't have full job control
1#2#> > 3#4#
--- skip-shell dash,bash

=== a repeated command is stored once; a line beginning with a blank is not stored
echo a
echo a
 echo secret
	echo tab
echo b
fc -l
--- mode stdin
--- args -i
--- env PS1=!#
--- stdout-esc
a
a
secret
tab
b
1\techo a
2\techo b
--- stderr-nonl
W: vell: can't find tty fd: Inappropriate ioctl for device
W: vell: won't have full job control
1#2#2#2#2#3#4#
--- skip-shell dash,bash

=== fc -s re-runs the previous command in place of the fc entry, with old=new substitutions
echo apple
fc -s
fc -s p=P
fc -g -s p=P
r l=L
fc -l
--- mode stdin
--- args -i
--- env PS1=!#
--- stdout-esc
apple
apple
aPple
aPPle
aPPLe
1\techo apple
2\techo aPple
3\techo aPPle
4\techo aPPLe
--- stderr-nonl
W: vell: can't find tty fd: Inappropriate ioctl for device
W: vell: won't have full job control
1#2#echo apple
2#echo aPple
3#echo aPPle
4#echo aPPLe
5#6#
--- skip-shell dash,bash

=== fc -l lists the 16 commands before it; negative numbers count back from the newest
: 1
: 2
: 3
: 4
: 5
: 6
: 7
: 8
: 9
: 10
: 11
: 12
: 13
: 14
: 15
: 16
: 17
: 18
: 19
: 20
fc -l
fc -l -3 -1
fc -l 99999
fc -ln 3 1
fc -l -r ': 19' 21
--- mode stdin
--- args -i
--- env PS1=!#
--- stdout-esc
5\t: 5
6\t: 6
7\t: 7
8\t: 8
9\t: 9
10\t: 10
11\t: 11
12\t: 12
13\t: 13
14\t: 14
15\t: 15
16\t: 16
17\t: 17
18\t: 18
19\t: 19
20\t: 20
19\t: 19
20\t: 20
21\tfc -l
22\tfc -l -3 -1
\t: 3
\t: 2
\t: 1
21\tfc -l
20\t: 20
19\t: 19
--- stderr-re
W: vell: can't find tty fd: Inappropriate ioctl for device
W: vell: won't have full job control
([0-9]+#)+
--- skip-shell dash,bash

=== fc edits entries in a temporary file with the editor and runs the result
echo one
fc -e 'sed -i s/one/two/'
FCEDIT='sed -i s/two/three/'
fc 2
fc -e : 1 2
fc -e false
echo status $?
fc -l
--- mode stdin
--- args -i
--- env PS1=!#
--- stdout-esc
one
two
three
one
two
status 1
1\techo one
2\techo two
3\tFCEDIT='sed -i s/two/three/'
4\techo three
5\techo one
\techo two
6\tfc -e false
7\techo status $?
--- stderr-nonl
W: vell: can't find tty fd: Inappropriate ioctl for device
W: vell: won't have full job control
1#2#echo two
3#4#echo three
5#echo one
echo two
6#7#8#9#
--- skip-shell dash,bash

=== fc reports bad ranges, substitutions and option mixtures
echo x
fc 99999
fc -s z=y
fc -s -l
fc -e ed -l
fc -l 1 2 3
fc -s 1 2
fc -l nosuch
fc -l ?zzz
fc -s 10
echo status $?
--- mode stdin
--- args -i
--- env PS1=#
--- stdout
x
status 1
--- stderr-re
W: vell: can't find tty fd: Inappropriate ioctl for device
W: vell: won't have full job control
##E: .*fc: 99999: not in history
#E: .*fc: bad substitution
#E: .*fc: can't use -e, -l, -n, -r with -s \(-e -\)
#E: .*fc: can't use -l, -n with -e
#E: .*fc: too many arguments
#E: .*fc: too many arguments
#E: .*fc: nosuch: not in history
#E: .*fc: zzz: not in history
#E: .*fc: 10: invalid range
##
--- skip-shell dash,bash

=== fc needs a shell that was interactive from the start
fc -l
echo $?
--- stdout
1
--- stderr
E: vell: fc: history functions not available
--- skip-shell dash,bash

=== the history file keeps numbered records that a later shell lists
printf 'echo one\nfor i in 1\ndo :; done\n' | "$VELL" -i 2>/dev/null
printf 'fc -l\n' | "$VELL" -i 2>/dev/null
od -An -c hf | tr -s ' '
--- env VELL=@SHELL@
--- env HISTFILE=hf
--- stdout-esc
one
1\techo one
2\tfor i in 1
\tdo :; done
 253 315 377 \\0 \\0 \\0 001 e c h o o n e \\0
 377 \\0 \\0 \\0 002 f o r i i n 1 \\n
 d o : ; d o n e \\0 377 \\0 \\0 \\0 003
 f c - l \\0
--- skip-shell dash,bash

=== a history file that does not begin with the magic bytes is replaced by a new one
printf 'not history\n' >hf
printf 'echo hi\n' | "$VELL" -i 2>/dev/null
od -An -tx1 hf
--- env VELL=@SHELL@
--- env HISTFILE=hf
--- stdout
hi
 ab cd ff 00 00 00 01 65 63 68 6f 20 68 69 00
--- skip-shell dash,bash

=== commands typed on a terminal enter the history
echo hi
fc -l
--- mode pty
--- env PS1=!#
--- stdout
1#echo hi
hi
2#fc -l
1	echo hi
3#^D
--- skip-shell dash,bash

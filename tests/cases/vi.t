Vi editing mode: keys are typed on a pseudo-terminal after `set -o vi`, and the lines the
commands print are checked; the editor's own echo lines are matched loosely.

=== word motions, operators and counts, insertion commands
--- mode pty
--- stdin-esc
set -o vi
echo hello world\x1bbdw
echo one two three\x1b0w2dwA X
echo a b c d e\x1b0w3dw
echo 123456789\x1bF13x.
echo x\x1b5ia\x1b
echo foo bar\x1b0wcwbaz\x1b
echo axbxcx\x1b0fx;D
echo axbxcx\x1b$Fx,D
echo a(b[c]d)e\x1b0f(d%
echo keep it\x1b0wdtiP
--- stdout-re
.*set -o vi.*
.*
hello
.*
three X
.*
d e
.*
789
.*
aaaaax
.*
baz bar
.*
axb
.*
axbxc
.*
ae
.*
keep it
.*
--- skip-shell dash,bash

=== x, r, ~, u and U; the yank buffer puts what d took
--- mode pty
--- stdin-esc
set -o vi
echo abcdef\x1bxxrZ
echo keep\x1bdbu
echo keep\x1bdbuu
echo mixed\x1b0w3~
echo one two\x1b0wdwwp
echo xA\x1bhxp
\x1bkddU
--- stdout-re
.*
.*
abcZ
.*
keep
.*
p
.*
MIXed
.*
twoone
.*
Ax
.*
Ax
.*
--- skip-shell dash,bash

=== k, j and G walk the history; / ? n N search it
--- mode pty
--- stdin-esc
set -o vi
echo first
echo second
echo alpha
\x1bkkkA 1
\x1bkkkjjA 2
\x1b/fir
\x1b
\x1b/^echo s
\x1bn
\x1b/zzz
\x1b?sec
\x1b
--- stdout-re
.*
.*
first
.*
second
.*
alpha
.*
first 1
.*
first 1 2
.*
first 1 2
.*
second
.*
second
.*
--- skip-shell dash,bash

=== @ replays an alias as keys; a macro cannot call itself
--- mode pty
--- stdin-esc
set -o vi
alias _q=$'Aend\\e' _r='0@r'
echo begin\x1b@q
echo loop\x1b@r
echo two\x1b@qu.
--- stdout-re
.*
.*
.*
beginend
.*
loop
.*
twoend
.*
--- skip-shell dash,bash

=== tab completes, lists the candidates, then restores the word; ^X expands
--- mode pty
--- file file_one
--- file file_two
--- file only_file
--- stdin-esc
set -o vi
echo on\t
echo file_\t\t\t
echo file_\x18
echo file_\x1b2\\
--- stdout-re
.*
.*only_file .*
only_file
.*
.*file_one +file_two.*
.*
file_
.*file_one file_two.*
file_one file_two
.*two .*
file_two
.*
--- skip-shell dash,bash

=== the end-of-file key ends only an empty line; interrupt keeps the line in the history
--- mode pty
--- stdin-esc
set -o vi
echo hi\x04
echo saved\x03
\x1bk
echo kept\x1b/pat\x03
\x1bk
--- stdout-re
.*
.*
hi
.*
.*
.*
saved
.*
.*
.*
kept
.*
--- skip-shell dash,bash

=== the option given at start-up; switching back to emacs keys
--- mode pty
--- args -o vi
--- stdin-esc
echo ab\x1bhiX
set -o emacs
echo ab\x02c
--- stdout-re
.*
Xab
.*
.*
acb
.*
--- skip-shell dash,bash

=== the terminal modes are what they were once the shell has exited
--- mode pty
--- env VELL=@SHELL@
--- stdin-esc
stty -g >before
"$VELL" -o vi -i
echo inner\x1bbx
exit
stty -g >after; cmp before after && echo same
--- stdout-re
.*
.*
.*
nner
.*
.*
same
.*
--- skip-shell dash,bash

=== v runs the line through the user's editor; # stores the line as a comment
--- mode pty
--- env VISUAL=true
--- stdin-esc
set -o vi
echo vtest\x1bv
echo hi\x1b#
fc -l
--- stdout-re
.*
.*
echo vtest
vtest
.*
.*
.*
.*
1	set -o vi
2	echo vtest
3	#echo hi
.*
--- skip-shell dash,bash

=== utf8-mode: motions, x and r take whole characters, and the display counts columns
--- mode pty
--- stdin-esc
set -o vi -U
echo h\xc3\xa9llo\x1bhhhx
echo x\xc3\xbcy\x1bhr\xc3\xb6
echo \xe3\x81\x82\xe3\x81\x84\x1bhx
echo caf\xc3\xa9 au\x1bbbcwtea\x1b
--- stdout-re
.*
.*echo héllo\x08{4}llo \x08{4}
hllo
.*
xöy
.*echo あい\x08{4}い  \x08{4}
い
.*
tea au
.*
--- skip-shell dash,bash

=== cursor keys move in insert and command mode, without a bell
--- mode pty
--- stdin-esc
set -o vi
echo abc\x1b[D\x1b[DX
echo abc\x1bOD\x1bODY\x1b\x1b[F\x1b[Dx
there\x1b[Hecho hi \x1b[Fs
--- stdout-re
.*
[^\x07]*
aXbc
[^\x07]*
aYc
[^\x07]*
hi theres
.*
--- skip-shell dash,bash

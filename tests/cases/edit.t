Line editor cases: keys are typed on a pseudo-terminal, and the lines the
commands print are checked; the editor's own echo lines are matched loosely.

=== characters, words and counts move the cursor; insertion goes at the cursor
--- mode pty
--- stdin-esc
echo ac\x02b
echo one two\x1bbX \x05Y
echo hello\x01\x06\x06\x06\x06\x06\x04\x04
echo a b c d e\x1b3\x1bbZ
echo 0123456789012345678901234567890\x01\x1b2\x1b0\x06Q
--- stdout-re
.*echo.*
abc
.*echo.*
one X twoY
.*echo.*
llo
.*echo.*
a b Zc d e
.*echo.*
012345678901234Q5678901234567890
# \^D
--- skip-shell dash,bash

=== kill ring: words and line ends are killed and yanked back
--- mode pty
--- stdin-esc
echo alpha beta\x17gamma
echo one two three\x01\x1bf\x1bf\x0b\x19\x19
echo abc def\x1bb\x1bd\x05 \x19
echo x\x19\x1by\x1by
--- stdout-re
.*echo.*
alpha gamma
.*echo.*
one two three two three
.*echo.*
abc def
.*echo x.*
xbeta
# \^D
--- skip-shell dash,bash

=== a word of an earlier line: the last one, or the one counted from 0; again goes further back
--- mode pty
--- stdin-esc
echo one two  three
echo \x1b2\x1b.
echo \x1b.\x1b.
--- stdout-re
.*echo.*
one two three
.*echo.*
two
.*echo.*
three
# \^D
--- skip-shell dash,bash

=== transpose-chars in emacs and gmacs mode
--- mode pty
--- stdin-esc
echo ab\x14
echo xabc\x02\x02\x14
set -o gmacs
echo ab\x14
echo xabc\x02\x02\x14
--- stdout-re
.*echo.*
ba
.*echo.*
xbac
.*set.*
.*echo.*
ba
.*echo.*
axbc
# \^D
--- skip-shell dash,bash

=== case commands change count words
--- mode pty
--- stdin-esc
echo hello big world\x01\x1bf\x1b2\x1bu
echo hello big world\x01\x1bf\x1bc\x1bu
--- stdout-re
.*echo.*
HELLO BIG world
.*echo.*
Hello BIG world
# \^D
--- skip-shell dash,bash

=== history: up, oldest, prefix search and incremental search with an anchor
--- mode pty
--- stdin-esc
echo first
echo second
\x10\x10
\x1b<
echo x; : echo s
\x12^echo s
--- stdout-re
.*
first
.*
second
.*
first
.*
first
.*
x
# 
I-search: \rI-search: \^: echo x; : echo s\x08+(\rI-search: \^e[cho]*: echo x; : echo s\x08+)+\rI-search: \^echo : echo x; : echo s\x08+\rI-search: \^echo s: echo second    \x08+\r# echo second.*
second
# \^D
--- skip-shell dash,bash

=== a comment is stored in the history without running; on a comment it is removed
--- mode pty
--- stdin-esc
echo hi\x1b#
\x10\x1b#\x05X
fc -l
--- stdout-re
.*echo hi.*#echo hi.*
.*
.*#echo hi.*
hiX
.*fc -l.*
1	#echo hi
2	echo hiX
# \^D
--- skip-shell dash,bash

=== bind: key sequences, listings, macros and errors
--- mode pty
--- stdin-esc
bind '^X^R=up-history'; bind '^X^R'
bind '^[[A'
bind '^X~=abort'; bind '^X~'
bind 'a=nosuch'; echo $?
bind '^Xab=abort'; echo $?
bind -m '^Xt=echo hi^J'; bind '^Xt'
\x18t
bind -l | grep -c .
bind | grep -c 'auto-insert'
bind x; bind '\\^'; bind '^?=delete-word-backward'; bind '^?'
echo one two\x7f
--- stdout-re
.*
bind \^X\^R=up-history
.*
bind \^XA=up-history
.*
bind \^X~=abort
.*
E: vell: bind: nosuch: no such editing command
1
.*
E: vell: bind: too long key sequence: \^Xab=abort
255
.*
bind -m \^Xt=echo hi\^J
.*echo hi.*
hi
.*
.*
67
.*
0
.*
bind x=auto-insert
bind \\\^=auto-insert
bind \^\?=delete-word-backward
.*
one
# \^D
--- skip-shell dash,bash

=== bind needs the editor
bind '^X=abort'
--- stderr
E: vell: bind: can't bind, not a tty
--- status 1
--- skip-shell dash,bash

=== completion of files, directories and commands
--- mode pty
--- file dir/inner
--- stdin-esc
: >'a b.txt'
echo a\t
echo di\t\t
ech\t ok
--- stdout-re
.*
.*a\\ b\.txt .*
a b.txt
.*dir/.*dir/inner .*
dir/inner
.*echo  ok.*
ok
# \^D
--- skip-shell dash,bash

=== a long line scrolls sideways with markers for the hidden parts
--- mode pty
--- stdin-esc
echo abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuv\x01\x06\x06\x06\x06\x06Z
--- stdout-re
# echo abcd.*\rlmnop.* +<.*\r# echo abc.*>.*echo Z.*
Zabcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuv
# \^D
--- skip-shell dash,bash

=== a prompt too wide for the line puts the text on a line of its own
--- mode pty
--- env PS1=pppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppp#
--- stdin-esc
echo hi\x0c\x01Q
--- stdout-re
pppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppp#
echo hi
echo hi.*Qecho hi.*
W: vell: Qecho: .*
pppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppp#
\^D
--- status 127
--- skip-shell dash,bash

=== evaluate-region replaces the line by its output; quote-region quotes it
--- mode pty
--- stdin-esc
echo abc | tr a-c A-C\x1b\x05\x01echo \x05
echo \x1b it's\x1bQ
--- stdout-re
.*echo abc.*
.*# ABC .*
ABC
.*'it'\\''s'.*
it's
# \^D
--- skip-shell dash,bash

=== an interrupted line goes into the history without running; kill-line empties the line
--- mode pty
--- stdin-esc
echo abc\x03
echo gone\x15echo kept
fc -l
--- stdout-re
# echo abc\^C
.*
.*echo kept.*
kept
.*
1	echo abc
2	echo kept
# \^D
--- skip-shell dash,bash

=== newline-and-next runs an old entry and offers the one after it
--- mode pty
--- stdin-esc
echo one
echo two
\x10\x10\x0f
--- stdout-re
.*
one
.*
two
.*echo one.*
one
# \r# echo two.*
two
# \^D
--- skip-shell dash,bash

=== a word with a substitution completes to its value; a half substitution only warns
--- mode pty
--- stdin-esc
x=abc
echo ${x}d\t e
echo ${x\t}
--- stdout-re
.*
# echo \$\{x\}d.*abcd e
abcd e
# echo \$\{xinternal warning: fileglob: bad substitution
.*\}.*
abc
# \^D
--- skip-shell dash,bash

=== a tilde and a partial user name complete to the user's name
--- mode pty
--- stdin-esc
echo ~roo\t
echo ~daemo\tx
--- stdout-re
.*~root/.*
(/root|~root)/
.*~daemon/x.*
(/usr/sbin|~daemon)/x
.*
--- skip-shell dash,bash

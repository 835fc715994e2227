The line editor while it waits for a key: signals, traps, the input time-out,
job reports and the window size act at once, as they do for a plain read.

=== a trap runs while the editor waits, and the line being typed comes back
--- mode pty
--- args -i
--- stdin-esc
trap 'echo "<trap>"' USR1
echo par@@pty kill USR1
tial
--- stdout-re
[#$] trap .*
[#$] echo par
<trap>
\r?[#$] echo par *\x08*tial
partial
[#$] .*
--- skip-shell dash,bash

=== SIGINT or SIGTERM at the prompt drops the partial line; the next line runs
--- mode pty
--- args -i
--- stdin-esc
echo lost@@pty kill INT
echo one
echo lost@@pty kill TERM
echo two
fc -l
--- stdout-re
[#$] echo lost
[#$] echo one
one
[#$] echo lost
[#$] echo two
two
[#$] fc -l
1	echo one
2	echo two
[#$] .*
--- skip-shell dash,bash

=== SIGHUP at the prompt ends the shell at once, without the EXIT trap
--- mode pty
--- args -i
--- stdin-esc
trap 'echo exit trap' EXIT
echo lost@@pty kill HUP
--- stdout-re
[#$] trap .*
[#$] echo lost.*
--- status 129
--- skip-shell dash,bash

=== TMOUT ends an idle shell with a warning and runs the EXIT trap
--- mode pty
--- args -i
--- stdin-esc
trap 'echo exit trap' EXIT; TMOUT=1
ech@@pty sleep 3
--- stdout-re
[#$] trap .*
[#$] ech
W: vell: timed out waiting for input
exit trap
--- skip-shell dash,bash

=== the terminal's modes are given back however the shell ends
--- mode pty
--- args -c 'm=$(stty -g); for how in exit tmout hup; do how=$how "$SH" -i; echo "$how status $?"; [ "$(stty -g)" = "$m" ] && echo same modes; done'
--- env SH=@SHELL@
--- env ENV=rc
--- file rc
case $how in tmout) TMOUT=1 ;; hup) ( (sleep 1; kill -HUP $$) & ) ;; esac
--- stdin-esc
exit 3
@@pty sleep 2
@@pty sleep 2
--- stdout-re
[#$] exit 3
exit status 3
same modes
[#$] 
W: .*vell: timed out waiting for input
tmout status 0
same modes
[#$] 
hup status 129
same modes
--- skip-shell dash,bash

=== with set -b a finished job is reported while the editor waits
--- mode pty
--- args -i
--- stdin-esc
set -b; sleep 1 &
echo ab@@pty sleep 2
c
--- stdout-re
[#$] set -b; sleep 1 &
\[1\] [0-9]+
[#$] echo ab
\[1\] \+ Done +sleep 1
\r?[#$] echo ab *\x08*c
abc
[#$] .*
--- skip-shell dash,bash

=== a resize is seen by COLUMNS and LINES and by the editor's line width
--- mode pty
--- args -i
--- stdin-esc
@@pty resize 30 40
echo $COLUMNS $LINES
echo 123456789012345678901234567890123456789012345678
--- stdout-re
[#$] \r[#$] +\x08+echo \$COLUMNS \$LINES
40 30
[#$] echo [0-9]{25,31}\r[0-9]+ +<.*
123456789012345678901234567890123456789012345678
[#$] .*
--- skip-shell dash,bash

=== in vi mode too a trap runs while the editor waits, and a resize is adopted
--- mode pty
--- args -i
--- stdin-esc
set -o vi; trap 'echo "<trap>"' USR1
echo par@@pty kill USR1
tial
@@pty resize 24 30
echo 12345678901234567890123456789012345
--- stdout-re
# set -o vi; trap .*
# echo par
<trap>
\r# echo partial
partial
# \r# +\r# echo [0-9]{10,22}\r.*<.*
12345678901234567890123456789012345
# \^D
--- skip-shell dash,bash

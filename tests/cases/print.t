Output of print and echo: options, escapes, descriptors and write errors.

=== print separators and terminators
print -n a b; print; print -l a b; print -N a b
--- stdout-esc-nonl
a b
a
b
a\0b\0
--- skip-shell dash,bash

=== print escapes
print '\0101' '\101' '\x41\u00e9' '\U00e9'
print 'a\tb\\c' 'n\nl' '\e[0m' '\a\b\f\v\r'
print '\x' '\xg' '\u' '\q' 'end\'
print '\u00410' '\x414' '\01234'
--- stdout-esc
A \\101 A\xc3\xa9 \xc3\xa9
a\tb\\c n\nl \e[0m \a\b\f\v\r
\\x \\xg \\u \\q end\\
A0 A4 S4
--- skip-shell dash,bash

=== \c ends the output and drops the terminator
print 'a\cb' c; print -l x 'y\c' z
--- stdout-nonl
ab cx
y
z
--- skip-shell dash,bash

=== print -r and -R leave escapes alone
print -r 'a\tb'; print -re 'a\tb'; print -R '\t' -e -n; print -R -n -x; print
print -Rn '\t' -n; print; print -lR -n x
--- stdout-esc-nonl
a\\tb
a\tb
\\t -e -n
-x
\\t -n
x
--- skip-shell dash,bash

=== print ends its options at -- and at a first -
print -- -n; print - -n x; print -; print -- -
--- stdout
-n
-n x

-
--- skip-shell dash,bash

=== print -A writes characters by code, in UTF-8 when utf8-mode is on
print -A 104 105 '' 33; print -nA '50 + 54' 0x69; print -A 0x263a; set -U; print -A 0x263a
--- stdout
hi !
hi:
☺
--- skip-shell dash,bash

=== print -A stops at an expression error without writing
print -A 65 '1 +' 66
--- status 1
--- stderr-re
.*: 1 \+: .*
--- skip-shell dash,bash

=== print -u writes to a descriptor
print -u2 to err; print -u1 to out; print -u from-zero 0>&1
--- stdout
to out
from-zero
--- stderr
to err
--- skip-shell dash,bash

=== print -u errors name the descriptor
print -u9 x; echo "status $?"; print -u3 x 3</dev/null; echo "status $?"; print -uab x; echo "status $?"
--- stdout
status 1
status 1
status 1
--- stderr
E: vell: print: -u9: bad file descriptor
E: vell: print: -u3: fd not open for writing
E: vell: print: -uab: illegal file descriptor name
--- skip-shell dash,bash

=== print -p without a co-process
print -p x; echo "status $?"
--- stdout
status 1
--- stderr
E: vell: print: -p: no coprocess
--- skip-shell dash,bash

=== print -p writes to the co-process
cat |& print -p hello; read -p x; echo "got $x"; print -n -p again; print -p; read -p x; echo "got $x"
--- stdout
got hello
got again
--- skip-shell dash,bash

=== print -p to a co-process that stopped reading fails without killing the shell
{ exec 0<&-; sleep 1; } |& sleep 0.2; print -p x; echo "status $?"
--- stdout
status 1
--- stderr
E: vell: print: write: Broken pipe
--- skip-shell dash,bash

=== print with an unknown option fails
print -x y; echo "status $?"
--- stdout
status 1
--- stderr
E: vell: print: -x: unknown option
--- skip-shell dash,bash

=== print -s writes nothing
print -s echo hi; echo "status $?"
--- stdout
status 0
--- skip-shell dash,bash

=== print -s adds an entry to the history after the command that ran it
print -s 'echo\tfrom' print
fc -l
--- mode pty
--- args -i
--- stdout-re
[#$] print -s 'echo\\tfrom' print
[#$] fc -l
1\tprint -s 'echo\\tfrom' print
2\techo\tfrom print
[#$] (\^D)?
--- skip-shell dash,bash

=== print -c lays the arguments out in columns down the rows
print -c a bb ccc; print -c one; COLUMNS=20; print -c aaaa bbbb cccc dddd eeee
--- stdout
a    bb   ccc
one
aaaa  cccc  eeee
bbbb  dddd
--- skip-shell dash,bash

=== echo options are leading words of e, E and n
echo -n x; echo; echo -nx; echo 'a\tb'; echo -E 'a\tb'; echo -neE 'a\tb'; echo; echo -e -n 'c\td'
echo; echo -; echo -- x; echo -n; echo -q y
--- stdout-esc
x
-nx
a\tb
a\\tb
a\\tb
c\td
-
-- x
-q y
--- skip-shell dash,bash

=== echo in posix mode takes only -n and no escapes
set -o posix; echo 'a\tb'; echo -n x; echo -e y; echo -n -n z
--- stdout-nonl
a\tb
x-e y
-n z
--- skip-shell dash,bash

=== echo under its own name has posix behaviour
--- mode args
--- argv0 echo
--- args -n 'a\tb'
--- stdout-nonl
a\tb
--- skip-shell dash,bash

=== write errors are reported with the reason
print hi >&-; echo "status $?"; echo hi >/dev/full; echo "status $?"; print -u2 x 2>/dev/full
echo "status $?"
--- stdout
status 1
status 1
status 1
--- stderr
E: vell: print: write: Bad file descriptor
E: vell: echo: write: No space left on device
--- skip-shell dash,bash

=== a long output is written whole
s=0123456789; for i in 1 2 3 4 5 6 7 8 9 10 11 12 13 14; do s=$s$s; done
print -r "$s" | wc -c
--- stdout
163841
--- skip-shell dash,bash

=== a trap runs while a write is held up, and the write then goes on
mkfifo f
(exec 3<f; until [ -e go ]; do sleep 0.1; done; exec cat <&3 >/dev/null) &
trap '[ -z "$writing" ] || touch go' USR1
(until [ -e go ]; do kill -USR1 $$; sleep 0.2; done) &
s=0123456789; for i in 1 2 3 4 5 6 7 8 9 10 11 12 13 14; do s=$s$s; done
writing=1 print -r "$s" >f
echo "done $?"
--- stdout
done 0
--- timeout 5
--- skip-shell dash,bash

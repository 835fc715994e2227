Start-up: choosing the input source, and how start-up failures end the shell.

=== a script that cannot be opened
--- mode args
--- args /nonexistent
--- stderr
W: vell: /nonexistent: No such file or directory
--- status 127
--- skip-shell bash,dash

=== a script that cannot be opened, under a path as argument 0
--- mode args
--- argv0 /usr/local/bin/-vell
--- args ./missing/script
--- stderr
W: /usr/local/bin/-vell: ./missing/script: No such file or directory
--- status 127
--- skip-shell bash,dash

=== -c without its command string
--- mode args
--- args -c
--- stderr
E: vell: -c: requires an argument
--- status 1
--- skip-shell bash,dash

=== -c: the word after the string is $0, the rest are the arguments
echo "$0|$1|$2|$#"
--- args name a 'b c'
--- stdout
name|a|b c|2

=== a script gets its path as $0 and its arguments
echo "$0|$1|$#"
exit 3
echo not reached
--- mode file
--- args one
--- stdout
./script|one|1
--- status 3

=== a script's last status is the shell's status
false
--- mode file
--- status 1

=== commands from standard input
echo from stdin
--- mode stdin
--- stdout
from stdin

=== a script on a regular file as standard input leaves its commands the unread rest
"$SHELL" <script.in
--- env SHELL=@SHELL@
--- file script.in
read a
DATA
echo got:$a
head -n 1
LINE2
while read -r l; do echo "loop:$l"; done
ONE
TWO
--- stdout
got:DATA
LINE2
loop:ONE
loop:TWO
--- skip-shell dash

=== -s reads standard input and takes the arguments as positional parameters
echo "$1 $#"
--- mode stdin
--- args -s x y
--- stdout
x 2

=== noexec parses a script without running it
--- file checked
echo should not run
exit 5
--- mode args
--- args -n checked
--- skip-shell bash,dash

=== noexec still reports syntax errors
--- file checked
echo should not run
fi
--- mode args
--- args -n checked
--- stderr-re
E: checked\[2\]: syntax error: .*
--- status 1
--- skip-shell bash,dash

=== a syntax error names the script and the line
echo ok
if then
--- mode file
--- stdout
ok
--- stderr-re
E: \./script\[2\]: syntax error: .*
--- status 1
--- skip-shell bash,dash

=== a shell started under a builtin's name runs that builtin
--- mode args
--- argv0 echo
--- args hello world
--- stdout
hello world
--- skip-shell bash,dash

=== a -c string of plain words replaces the shell instead of forking
$VELL -c "sh ./ppid $$"
--- file ppid
if [ "$PPID" = "$1" ]; then echo in place; else echo forked; fi
--- env VELL=@SHELL@
--- mode file
--- stdout
in place
--- skip-shell bash,dash

=== a -c string with quoting still forks for its last command
$VELL -c "sh ./ppid '$$'"
--- file ppid
if [ "$PPID" = "$1" ]; then echo in place; else echo forked; fi
--- env VELL=@SHELL@
--- mode file
--- stdout
forked
--- skip-shell bash,dash

=== ignoreeof: twelve ends of input warn, commands between do not reset the count
set -o ignoreeof
--- stdin-esc
\x04
\x04
\x04
\x04
\x04
\x04
echo between
\x04
\x04
\x04
\x04
\x04
\x04
--- mode pty
--- stdout-re
[#$] set -o ignoreeof
[#$] \^D
Use 'exit' to leave vell
[#$] \s*
[#$] \^D
Use 'exit' to leave vell
[#$] \s*
[#$] \^D
Use 'exit' to leave vell
[#$] \s*
[#$] \^D
Use 'exit' to leave vell
[#$] \s*
[#$] \^D
Use 'exit' to leave vell
[#$] \s*
[#$] \^D
Use 'exit' to leave vell
[#$] \s*
[#$] echo between
between
[#$] \^D
Use 'exit' to leave vell
[#$] \s*
[#$] \^D
Use 'exit' to leave vell
[#$] \s*
[#$] \^D
Use 'exit' to leave vell
[#$] \s*
[#$] \^D
Use 'exit' to leave vell
[#$] \s*
[#$] \^D
Use 'exit' to leave vell
[#$] \s*
[#$] \^D
Use 'exit' to leave vell
[#$] \s*
[#$] \^D
--- skip-shell bash,dash

=== noexec is ignored for commands read from a terminal
echo runs
--- mode pty
--- args -n
--- stdout-re
[#$] echo runs
runs
[#$] (\^D)?\s*
--- skip-shell bash,dash

=== an interactive shell survives an error and goes on reading
fi
echo after
--- mode pty
--- stdout-re
[#$] fi
E: vell: syntax error: .*
[#$] echo after
after
[#$] (\^D)?\s*
--- skip-shell bash,dash

=== an interactive shell reads the file named by ENV first
echo typed
--- file rc
echo from rc
--- env ENV=./rc
--- mode pty
--- stdout-re
from rc
[#$] echo typed
typed
[#$] (\^D)?\s*
--- skip-shell bash,dash

=== a non-interactive shell does not read ENV
echo typed
--- file rc
echo from rc
--- env ENV=./rc
--- stdout
typed

=== without ENV an interactive shell reads ~/.vellrc
echo typed
--- file .vellrc
echo from vellrc
--- mode pty
--- stdout-re
from vellrc
[#$] echo typed
typed
[#$] (\^D)?\s*
--- skip-shell bash,dash

=== the superuser's PS1 must show a #; anyone else's is kept
case $USER_ID in 0) want='# ';; *) want=abc;; esac
case $PS1 in "$want") echo replaced only for the superuser;; *) echo "PS1 is $PS1";; esac
--- env PS1=abc
--- stdout
replaced only for the superuser
--- skip-shell bash,dash

=== a PS1 that shows a # is kept even for the superuser
echo "$PS1"
--- env PS1=x#y
--- stdout
x#y
--- skip-shell bash,dash

=== IFS from the environment is not taken over
case $IFS in ' 	
') echo default IFS;; *) echo "inherited IFS";; esac
--- env IFS=x
--- stdout
default IFS

=== a PWD that does not name the current directory is replaced
case $PWD in "$HOME") echo corrected;; *) echo "PWD is $PWD";; esac
--- env PWD=/
--- stdout
corrected

=== a PWD that names the current directory is kept in simplified form, symbolic links and all
mkdir -p a/b
ln -s a/b l
cd l
PWD=$HOME/a/../l/./ "$VELL" -c 'echo "${PWD#"$HOME"}"; pwd -P | sed "s|^$HOME||"; cd ..; echo "[${PWD#"$HOME"}]"'
--- env VELL=@SHELL@
--- stdout
/l
/a/b
[]
--- differs dash,bash stdout: an inherited PWD is kept in simplified form here

=== without PATH in the environment the system's standard path is used
echo "$PATH"
--- env PATH
--- stdout-re
/bin:/usr/bin(:.*)?
--- skip-shell bash,dash

=== start-up records the parent's process id
$VELL -c "case \$PPID in $$) echo parent recorded;; esac"
--- env VELL=@SHELL@
--- mode file
--- stdout
parent recorded

=== break and continue from eval reach the loop around the eval
for i in 1 2; do eval break; echo no; done; echo out
for i in 1 2; do eval continue; echo no; done; echo out
--- stdout
out
out

=== an error in an eval string ends a non-interactive shell
eval 'fi'
echo not reached
--- stderr-re
E: vell: syntax error: .*
--- status 1
--- skip-shell bash,dash

=== with errexit a failed command in eval ends the shell
--- file s
eval 'false; echo not reached'
echo not reached either
--- mode args
--- args -e s
--- status 1

=== an error in a dot script returns from the dot command with its status
. ./lib
echo "after $?"
--- file lib
echo in lib
echo ${x
echo not reached
--- stdout
in lib
after 1
--- stderr-re
E: vell: \./lib\[[0-9]+\]: .*
--- skip-shell bash,dash

=== . of a directory fails with status 1 and the script goes on; PATH search skips directories
mkdir -p dir p1/inc p2
echo 'echo from p2' >p2/inc
. ./dir; echo "status $?"
PATH=$PWD/p1:$PWD/p2; . inc; echo "status $?"
PATH=$PWD/p1; . inc; echo "status $?"
--- stdout
status 1
from p2
status 0
status 1
--- stderr-re
.*\.: \./dir: Is a directory
.*\.: inc: Is a directory
--- skip-shell dash,bash

=== return ends a dot script with its status, arguments are put back
set -- outer
. ./lib inner two
echo "status $? args $1 $#"
--- file lib
echo "in lib $1 $#"
return 4
echo not reached
--- stdout
in lib inner 2
status 4 args outer 1
--- skip-shell dash

=== a dot script that reaches its end can be read again
. ./lib
. ./lib
echo done
--- file lib
echo in lib
--- stdout
in lib
in lib
done

=== a base name beginning with r or R makes the shell restricted
case $- in *r*) echo restricted;; *) echo free;; esac
--- argv0 /usr/bin/Rvell
--- stdout
restricted
--- skip-shell bash,dash

=== other names are not restricted
case $- in *r*) echo restricted;; *) echo free;; esac
--- argv0 xvell
--- stdout
free
--- skip-shell bash,dash

=== a restricted shell's profiles run before the restriction
case $- in *r*) echo now restricted;; esac
--- file rc
case $- in *r*) echo rc restricted;; *) echo rc free;; esac
--- env ENV=./rc
--- argv0 rvell
--- mode pty
--- stdout-re
rc free
[#$] case \$- in \*r\*\) echo now restricted;; esac
now restricted
[#$] (\^D)?\s*
--- skip-shell bash,dash

=== an environment value the shell refuses does not stop it from starting
echo "started $?"
--- env HISTSIZE=x
--- stdout
started 0
--- stderr-re
E: vell: HISTSIZE: .*
--- skip-shell bash,dash

=== a bad invocation option ends start-up with status 1 before anything runs
--- mode args
--- args -Z -c 'echo ran'
--- stderr-re
E: vell: -Z: .*
--- status 1
--- skip-shell bash,dash

=== exit in an interactive shell ends it with the given status
echo before
exit 3
echo not reached
--- mode pty
--- stdout-re
[#$] echo before
before
[#$] exit 3
--- status 3
--- skip-shell bash,dash

=== end of input on a terminal ends the shell with the last status
false
--- mode pty
--- stdout-re
[#$] false
[#$] (\^D)?\s*
--- status 1
--- skip-shell bash,dash

=== verbose echoes the lines of the script as they are read
--- file s
echo one
set +v
echo two
set -v
echo three
--- mode args
--- args -v s
--- stdout
one
two
three
--- stderr
echo one
set +v
echo three

=== argument 0 beginning with - makes a login shell that reads the profiles
case $- in *l*) login=yes;; esac
echo "$0 login=$login from=$FROM"
--- file .profile
FROM="$FROM home"
--- argv0 -vell
--- stdout
-vell login=yes from= home
--- skip-shell bash,dash

=== a login shell started under its installed path, as su - and login do
echo "$0 from=$FROM"; exit 5
--- file .profile
FROM=home
--- argv0 /usr/bin/-vell
--- stdout
/usr/bin/-vell from=home
--- status 5
--- skip-shell bash,dash

=== -l makes a login shell too; an interactive login shell reads .profile before ENV
echo "$FROM"
--- file .profile
FROM=profile
--- file rc
FROM="$FROM rc"
--- env ENV=./rc
--- args -l
--- mode pty
--- stdout-re
[#$] echo "\$FROM"
profile rc
[#$] (\^D)?\s*
--- skip-shell bash,dash

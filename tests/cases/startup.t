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
[#$] \s*
Use 'exit' to leave vell
[#$] [#$] \s*
Use 'exit' to leave vell
[#$] [#$] \s*
Use 'exit' to leave vell
[#$] [#$] \s*
Use 'exit' to leave vell
[#$] [#$] \s*
Use 'exit' to leave vell
[#$] [#$] \s*
Use 'exit' to leave vell
[#$] [#$] echo between
between
[#$] \s*
Use 'exit' to leave vell
[#$] [#$]\s*
Use 'exit' to leave vell
[#$] [#$]\s*
Use 'exit' to leave vell
[#$] [#$]\s*
Use 'exit' to leave vell
[#$] [#$]\s*
Use 'exit' to leave vell
[#$] [#$]\s*
Use 'exit' to leave vell
[#$] [#$]\s*
--- skip-shell bash,dash

=== noexec is ignored for commands read from a terminal
echo runs
--- mode pty
--- args -n
--- stdout-re
[#$] echo runs
runs
[#$]\s*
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
[#$]\s*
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
[#$]\s*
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
[#$]\s*
--- skip-shell bash,dash

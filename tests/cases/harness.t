Cases that check the case runner itself; they need little of the shell.

=== output, error output and status are all compared
echo out; echo err >&2; exit 3
--- stdout
out
--- stderr
err
--- status 3

=== no final newline, kept blank lines and escapes
printf 'a\n\n\033[1m\tb'
--- stdout-esc-nonl
a

\e[1m\tb

=== trailing blank lines survive an explicit end
printf 'x\n\n\n'
--- stdout
x


--- end

=== header-like lines are escaped with a backslash
echo '--- not a header'; echo '=== nor this'
--- stdout
\--- not a header
\=== nor this

=== stderr lines are matched by regex
echo "pid $$" >&2; echo fixed >&2
--- stderr-re
pid [0-9]+
fixed

=== the environment is clean
echo "$PATH|${LC_ALL-}|${LANG-unset}"; case $(/bin/pwd) in "$HOME") echo home is the case dir; esac
--- stdout
/usr/bin:/bin|C|unset
home is the case dir

=== env adds variables and removes defaults
echo "$FOO|${LC_ALL-unset}|$LC_CTYPE"
--- env FOO=a b
--- env LC_CTYPE=C.UTF-8
--- stdout
a b|unset|C.UTF-8

=== env removes a default without setting a locale
echo "${LC_ALL-unset}"
--- env LC_ALL
--- stdout
unset

=== arguments after -c become $0 and the positional parameters
echo "$0|$1|$2|$#"
--- args name 'x y' z
--- stdout
name|x y|z|2

=== script file mode
echo "$0 $1"
--- mode file
--- args arg
--- stdout
./script arg

=== stdin mode gives the script and then the input on standard input (dash reads ahead)
head -n 1
--- mode stdin
--- skip-shell dash
--- stdin
data
--- stdout
data

=== the stdin section feeds a -c script
tac
--- stdin
1
2
--- stdout
2
1

=== fixture files with a mode
./bin/prog one; cat notes
--- file bin/prog 755
#!/bin/sh
echo "prog $1"
--- file-nonl notes
no newline
--- stdout-nonl
prog one
no newline

=== a shell killed by a signal reports minus the signal
/bin/kill -9 $$
--- status -9

=== an unreadable script is not found
--- mode args
--- args /nonexistent
--- status 127
--- stderr
W: vell: /nonexistent: No such file or directory
--- skip-shell dash,bash

=== argument 0 names the shell in messages
--- mode args
--- argv0 foo
--- args /nonexistent
--- status 127
--- stderr
W: foo: /nonexistent: No such file or directory
--- skip-shell dash,bash

=== pty mode gives a terminal of 80 by 24
--- mode pty
--- args -c 'tty -s && echo terminal; stty size'
--- stdout
terminal
24 80

=== pty mode types the script as terminal input
hello
--- mode pty
--- args -c 'head -n 1 | sed "s/^/got /"'
--- stdout
hello
got hello

=== stdout lines are matched by regex too
echo "a 12"; echo b
--- stdout-re
a [0-9]+
b

=== pty mode ends the input with ^D
one
--- mode pty
--- args -c 'cat; echo done'
--- stdout
one
one
done

=== the runner reports failures, timeouts and skips
"$PY" "$RUNNER" --shell=/bin/sh -j1 fix.t; echo "status $?"
"$PY" "$RUNNER" --shell=/bin/sh -k pass fix.t; echo "status $?"
--- env PY=@PYTHON@
--- env RUNNER=@RUNNER@
--- file fix.t
Header lines inside a fixture carry a backslash.
\=== passes
echo one
\--- stdout
one

\=== wrong output and status
echo two; echo oops >&2; exit 3
\--- stdout
deux
\--- status 1

\=== hangs
sleep 5
\--- timeout 0.5

\=== skipped here
echo x
\--- skip-shell sh
--- end
--- stdout
FAIL fix.t:7: wrong output and status
  script (mode c):
    | echo two; echo oops >&2; exit 3
    --- expected stdout
    +++ actual stdout
    @@ -1 +1 @@
    -deux
    +two
    --- expected stderr
    +++ actual stderr
    @@ -0,0 +1 @@
    +oops
  status: expected 1, actual 3

FAIL fix.t:13: hangs
  script (mode c):
    | sleep 5
  timed out after 0.5 s
  status: expected 0, actual -9 (signal SIGKILL)

1 passed, 2 failed, 1 skipped
status 1
1 passed, 0 failed
status 0

=== a known difference is reported apart; a difference in the parts not named still fails
"$PY" "$RUNNER" --shell=/bin/sh -v -j1 fix.t; echo "status $?"
--- env PY=@PYTHON@
--- env RUNNER=@RUNNER@
--- file fix.t
\=== messages differ
echo out; echo mine >&2; exit 2
\--- stdout
out
\--- stderr
theirs
\--- status 2
\--- differs sh stderr: the message text is our own

\=== output differs too
echo other; echo mine >&2
\--- stdout
out
\--- stderr
theirs
\--- differs sh,nosuch stderr: the message text is our own

\=== everything differs
echo other; exit 1
\--- differs sh: another design

\=== no longer differs
echo same
\--- stdout
same
\--- differs sh stdout status: another design

\=== differs for another shell only
echo other
\--- differs nosuch: another design
--- end
--- stdout
known fix.t:1: messages differ (the message text is our own)
FAIL fix.t:10: output differs too
  script (mode c):
    | echo other; echo mine >&2
    --- expected stdout
    +++ actual stdout
    @@ -1 +1 @@
    -out
    +other
    --- expected stderr
    +++ actual stderr
    @@ -1 +1 @@
    -theirs
    +mine

known fix.t:18: everything differs (another design)
ok   fix.t:22: no longer differs
FAIL fix.t:28: differs for another shell only
  script (mode c):
    | echo other
    --- expected stdout
    +++ actual stdout
    @@ -0,0 +1 @@
    +other

1 passed, 2 failed, 2 known differences
status 1

=== a differs section needs shells, known parts and a reason
for spec in 'sh' 'sh:' ': why' 'sh output: why' 'sh: why
\--- differs sh: again'; do
    printf '=== c\necho\n--- differs %s\n' "$spec" > fix.t
    "$PY" "$RUNNER" --shell=/bin/sh fix.t; echo "status $?"
done
--- env PY=@PYTHON@
--- env RUNNER=@RUNNER@
--- stderr
run_cases.py: fix.t:3: --- differs SHELLS [PARTS]: REASON
run_cases.py: fix.t:3: --- differs SHELLS [PARTS]: REASON
run_cases.py: fix.t:3: --- differs SHELLS [PARTS]: REASON
run_cases.py: fix.t:3: differs: parts are stdout, stderr, status
run_cases.py: fix.t:4: two differs sections for sh
--- stdout
status 2
status 2
status 2
status 2
status 2

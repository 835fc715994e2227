End-to-end cases across modules: values that must stay data wherever they are evaluated,
descriptors that must not reach programs, signals that must end a script.

=== a subscript in a value never runs a command, wherever the value is evaluated
n='a[$(touch pwned)]'
for form in 'echo $((n))' '(( n ))' 'let "x = n"' 'typeset -i m; m=$n' 'typeset -i m=n' \
            'a=(1 2); echo ${a[n]}' 'set -- a; shift n' '[ "$n" -eq 0 ]' '[[ $n -eq 0 ]]' \
            'read r <<EOF
$n
EOF
echo $((r))'; do
    n=$n "$VELL" -c "$form" >/dev/null 2>&1
    if [ -e pwned ]; then echo "ran: $form"; rm -f pwned; fi
done
echo checked
--- env VELL=@SHELL@
--- stdout
checked
--- differs bash stdout: bash runs a command substitution in a subscript inside a value

=== no descriptor of the shell's own reaches programs
fds() { ls /proc/self/fd | tr '\n' ' '; echo; }
fds
fds 2>/dev/null
x=$(fds); echo "$x"
echo "${ fds;}"
fds | cat
(fds)
{ fds; } >out; cat out
fds <<EOF
body
EOF
cat <<EOF
$(fds)
EOF
--- stdout
0 1 2 3 
0 1 2 3 
0 1 2 3 
0 1 2 3 
0 1 2 3 
0 1 2 3 
0 1 2 3 
0 1 2 3 
0 1 2 3 
--- skip-shell dash,bash

=== an empty middle parameter survives a function and a program
f() { printf '<%s>' "$@"; echo " $#"; }
set -- a '' b
f "$@"
f "$@" ''
printf '<%s>' "$@" ""; echo
--- stdout
<a><><b> 3
<a><><b><> 4
<a><><b><>

=== SIGTERM ends a non-interactive shell with status 143, also inside a loop
for body in ':' '/bin/true' 'x=$(:)'; do
    python3 term.py "$VELL" "while :; do $body; done"
done
--- file term.py
import subprocess, sys, time
p = subprocess.Popen([sys.argv[1], '-c', sys.argv[2]])
time.sleep(0.5)
p.terminate()
try:
    print(p.wait(timeout=5))
except subprocess.TimeoutExpired:
    p.kill()
    p.wait()
    print('still running after SIGTERM')
--- env VELL=@SHELL@
--- timeout 60
--- stdout
143
143
143
--- differs dash,bash stdout: the shell exits with status 143 here; theirs die of the signal

=== trap lists, resets and names signals in every accepted spelling
trap 'echo it'"'"'s' sigusr1 SIGUSR2 Usr1 15 0
trap
echo ---
trap - USR1 0
trap 15
trap
echo ---
trap x NOSUCH USR1 46; echo "status $?"
trap
--- stdout
trap -- 'echo it'\''s' EXIT
trap -- 'echo it'\''s' USR1
trap -- 'echo it'\''s' USR2
trap -- 'echo it'\''s' TERM
---
trap -- 'echo it'\''s' USR2
---
status 1
trap -- x USR1
trap -- 'echo it'\''s' USR2
--- stderr
E: vell: trap: NOSUCH: bad signal
E: vell: trap: 46: bad signal
--- differs dash,bash stdout stderr: trap lists and reads signal names in its own way here

=== a trapped signal runs its command between commands and the script goes on
trap 'echo term; kill -USR1 $$' TERM
trap 'echo usr1' USR1
kill $$
echo after
--- stdout
term
usr1
after

=== inside a trap $? is the status from before it, and that status comes back afterwards
trap 'echo "in trap $?"; false' ERR
(exit 7)
echo "after $?"
f() { return 3; }
trap 'echo "exit trap $?"; trap - ERR; (exit 9)' EXIT
f
--- stdout
in trap 7
after 7
in trap 3
exit trap 3
--- status 3
--- skip-shell dash

=== the EXIT trap runs once, at the end, on exit and after an error
for s in 'echo body' 'exit 4' 'false; exit' 'set -u; echo $nosuch; echo no' \
         'trap "echo inner; exit 6" EXIT; exit 2'; do
    "$VELL" -c "trap 'echo bye; exit' EXIT; $s" 2>/dev/null
    echo "status $?"
done
--- env VELL=@SHELL@
--- stdout
body
bye
status 0
bye
status 4
bye
status 1
bye
status 1
inner
status 6
--- differs dash,bash stdout: an EXIT trap's exit after a nounset error keeps status 1 here

=== the ERR trap runs after a failed command, not inside conditions; errexit runs it and ends
trap 'echo "err $?"' ERR
if false; then :; fi
false || true
! true
sh -c 'exit 5'
"$VELL" -c 'set -e; trap "echo err" ERR; true; false; echo no'
echo "status $?"
--- env VELL=@SHELL@
--- stdout
err 5
err
err 1
status 1
--- skip-shell dash

=== default actions: TERM and INT end a script by the signal, HUP with 129 and no EXIT trap
for sig in TERM INT HUP; do
    "$VELL" -c "trap 'echo exit trap' EXIT; kill -$sig \$\$; echo not reached"
    echo "$sig $?"
done
"$VELL" -c 'trap "echo hup" HUP; kill -HUP $$; echo goes on'
--- env VELL=@SHELL@
--- stdout
exit trap
TERM 143
exit trap
INT 130
HUP 129
hup
goes on
--- differs dash,bash stdout stderr: which signals run the EXIT trap is our own choice

=== a script waiting for a command or for its next line ends at once on a fatal signal
python3 hup.py "$VELL"
--- file hup.py
import subprocess, sys, time
for sig, args in [(1, ['-c', 'sleep 5; echo not reached']), (15, [])]:
    p = subprocess.Popen([sys.argv[1]] + args, stdin=subprocess.PIPE)
    p.stdin.write(b'echo started\n')
    p.stdin.flush()
    time.sleep(0.3)
    start = time.time()
    p.send_signal(sig)
    print(p.wait(timeout=4), time.time() - start < 2, flush=True)
--- env VELL=@SHELL@
--- stdout
129 True
started
143 True
--- differs dash,bash stdout: the shell exits with 128 plus the signal here; theirs die of it

=== an ignored signal stays ignored for commands; trap - gives them the default again
trap '' INT
sh -c 'kill -INT $$; echo child survived'
trap - INT
sh -c 'kill -INT $$; echo not reached'
echo "status $?"
--- stdout
child survived
status 130

=== a signal ignored when a script starts cannot be trapped or reset
trap '' INT
"$VELL" -c 'trap "echo caught" INT; kill -INT $$; trap - INT; kill -INT $$; echo still here'
--- env VELL=@SHELL@
--- stdout
still here
--- differs bash stdout status: bash resets a signal that was ignored when it started

=== a subshell forgets trap commands but keeps ignored signals ignored
trap 'echo parent' USR1 EXIT
trap '' USR2
(trap; kill -USR2 $BASHPID; echo ignored in subshell; kill -USR1 $BASHPID; echo not reached)
echo "status $?"
--- stdout
trap -- '' USR2
ignored in subshell
status 138
parent
--- stderr-re
.*User defined signal 1.*
--- skip-shell dash
--- differs bash stdout: bash lists the parent's traps in a subshell

=== an interactive shell: ^C interrupts a loop, a trap on INT runs, TMOUT ends an idle session
python3 tty.py "$VELL"
--- file tty.py
import fcntl, os, select, subprocess, sys, termios, time
m, s = os.openpty()
env = {'PATH': os.environ['PATH'], 'HOME': os.getcwd(), 'ENV': '/dev/null', 'PS1': '$ ',
       'TMOUT': '0'}
p = subprocess.Popen([sys.argv[1], '-i', '+o', 'emacs', '+o', 'vi', '+m'], stdin=s, stdout=s,
                     stderr=s, env=env, start_new_session=True,
                     preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
os.close(s)
out = b''
def drain(t):
    global out
    end = time.time() + t
    while time.time() < end:
        if select.select([m], [], [], 0.05)[0]:
            try:
                d = os.read(m, 4096)
            except OSError:
                return
            if not d:
                return
            out += d
for line in [b'while :; do :; done', b'\x03', b'echo alive', b"trap 'echo caught' INT",
             b'\x03', b"trap 'echo bye' EXIT; TMOUT=1"]:
    drain(0.4)
    os.write(m, line if line == b'\x03' else line + b'\n')
drain(3)
try:
    st = p.wait(timeout=3)
except subprocess.TimeoutExpired:
    p.kill()
    st = 'still running'
text = out.decode(errors='replace').replace('\r\n', '\n')
for word in ['alive', 'caught', 'timed out waiting for input', 'bye']:
    print(word, word in text)
print('status', st)
--- env VELL=@SHELL@
--- timeout 30
--- stdout
alive True
caught True
timed out waiting for input True
bye True
status 0
--- skip-shell dash

=== an error in a trap names the script line where the trap ran
echo a
trap 'echo "$nosuch"' USR1
set -u
kill -USR1 $$
echo not reached
--- mode file
--- stdout
a
--- stderr
E: ./script[4]: nosuch: parameter not set
--- status 1
--- differs dash,bash stderr status: the message is our own

=== a trap that sends its own signal runs once per signal, one run after the other
n=0 depth=0
trap 'depth=$((depth+1)); [ $depth -gt 1 ] && echo nested; n=$((n+1))
      [ $n -lt 5000 ] && kill -USR1 $$; depth=$((depth-1))' USR1
trap 'echo "n=$n"' EXIT
kill -USR1 $$
--- stdout
n=5000
--- differs dash,bash stdout status: theirs nest a trap that sends its own signal

=== a trapped signal interrupts wait: the trap runs and wait gives 128 plus the signal
trap 'echo usr1' USR1
sleep 3 &
(sleep 0.2; kill -USR1 $$) &
wait %1
echo "wait $?"
kill %1
--- stdout
usr1
wait 138
--- differs dash stderr status: dash forgets the job after an interrupted wait

=== a trap that replaces its own command runs the rest of the old one
trap 'trap "echo new" USR1
echo old goes on' USR1
kill -USR1 $$
kill -USR1 $$
--- stdout
old goes on
new

=== without job control an asynchronous list ignores SIGINT and SIGQUIT also under a trap
trap 'echo t' INT QUIT
{ sh -c 'kill -INT $$; echo int ok'; } & wait
{ sh -c 'kill -QUIT $$; echo quit ok'; :; } & wait
(sh -c 'kill -INT $PPID'; sleep 0.1; echo subshell ok) & wait
echo end
--- stdout
int ok
quit ok
subshell ok
end
--- differs bash stdout stderr: bash gives a background group's commands the default SIGQUIT under a trap

=== a subshell run by an EXIT trap runs its own EXIT trap
trap "(trap 'echo inner' EXIT; :); echo outer" EXIT
trap 'echo $(trap "echo sub" EXIT; echo x)' USR1
kill -USR1 $$
--- stdout
x sub
inner
outer

=== an EXIT trap runs with the descriptors in force outside the command that ended the shell
(trap "echo foo" EXIT >/dev/null); echo done
( { trap "echo bar" EXIT; } >/dev/null ); echo done
{ trap "echo baz" EXIT; exit; } >/dev/null
--- stdout
foo
done
bar
done
baz

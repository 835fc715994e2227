Hostile input to the parser and the interpreter: whatever a script holds, the shell ends in
a diagnostic and a status, in time and memory that grow at most linearly with the input.
Big inputs are generated into the case directory and handed to the shell under test
($VELL); the time limits are set so that quadratic work cannot pass.

=== a syntax error in a substitution read inside a substitution leaves the parser sound
# The error unwinds out of the nested parses; what they restore must outlive the unwinding.
for c in ': $(`fi`)' ': ${ `fi`;}' ': ${|`fi`;}' ': $(: $(: `fi`))'; do
    "$VELL" -c "$c; echo not reached" vell; echo "c $?"
    printf '%s\necho not reached\n' "$c" >s.sh
    "$VELL" s.sh; echo "file $?"
    "$VELL" -c "eval '$c'; echo not reached" vell; echo "eval $?"
    printf '%s\necho next\n' "$c" | "$VELL" -i 2>&1 | sed -n 's/^[#$] //p'; echo "interactive $?"
done 2>&1 | sed 's|^E: .*/|E: |'
--- env VELL=@SHELL@
--- stdout
E: vell: syntax error: unexpected 'fi'
c 1
E: s.sh[1]: syntax error: unexpected 'fi'
file 1
E: vell: syntax error: unexpected 'fi'
eval 1
E: vell: <stdin>[1]: syntax error: unexpected 'fi'
next
interactive 0
E: vell: syntax error: unexpected 'fi'
c 1
E: s.sh[1]: syntax error: unexpected 'fi'
file 1
E: vell: syntax error: unexpected 'fi'
eval 1
E: vell: <stdin>[1]: syntax error: unexpected 'fi'
next
interactive 0
E: vell: syntax error: unexpected 'fi'
c 1
E: s.sh[1]: syntax error: unexpected 'fi'
file 1
E: vell: syntax error: unexpected 'fi'
eval 1
E: vell: <stdin>[1]: syntax error: unexpected 'fi'
next
interactive 0
E: vell: syntax error: unexpected 'fi'
c 1
E: s.sh[1]: syntax error: unexpected 'fi'
file 1
E: vell: syntax error: unexpected 'fi'
eval 1
E: vell: <stdin>[1]: syntax error: unexpected 'fi'
next
interactive 0
--- differs dash,bash stdout: a syntax error in a substitution is found when the script is read here; theirs find it when the substitution runs


=== and-or lists of any length run, as commands, as conditions and in function bodies
# The chains lean left: a run that recursed once per term died of a stack overflow at
# forty thousand of them.
python3 - <<'EOF'
n = 1000000
open('and.sh', 'w').write('true && ' * n + 'false || ' * n + 'echo list $?\n')
m = 100000
with open('cond.sh', 'w') as f:
    f.write('if ' + 'true && ' * m + 'true; then echo if; fi\n')
    f.write('while ' + 'false || ' * m + 'false; do :; done; echo while\n')
    f.write('until ' + 'true && ' * m + 'true; do :; done; echo until\n')
    f.write('f() { ' + 'true && ' * m + 'echo f $?; }; f\n')
    f.write('typeset -f f | tr -s "&" "\\n" | wc -l\n')
    f.write('g() { ' + ': ; ' * m + 'echo g; }; g; typeset -f g | wc -l\n')
    f.write('ret() { ' + 'true && ' * m + 'return 3 && echo no; echo no; }; ret; echo return $?\n')
    f.write('set -e; ' + 'false || ' * m + 'true; echo errexit $?\n')
    f.write('true && ' * m + 'false; echo not reached\n')
EOF
"$VELL" and.sh
"$VELL" cond.sh; echo "status $?"
--- env VELL=@SHELL@
--- timeout 120
--- stdout
list 1
if
while
until
f 0
100003
g
100003
return 3
errexit 0
status 1
--- differs dash,bash stdout stderr: theirs run out of stack on very long and-or lists

=== constructs cheap to parse but nested too deep to run end in a diagnostic
# Each run either works or is refused by the parser or the interpreter with a diagnostic,
# whatever the depth and the frame sizes of the build.
python3 - <<'EOF'
kinds = {'not': ('! ', ''), 'time': ('time ', ''), 'group': ('{ ', '; }'),
         'ifcond': ('if ', '; then :; fi'), 'andgroup': ('true && { ', '; }')}
for name, (o, c) in kinds.items():
    for n in (10000, 30000, 60000, 100000):
        open('%s%d.sh' % (name, n), 'w').write(o * n + 'true' + c * n + '\n')
EOF
for f in *.sh; do
    "$VELL" $f >/dev/null 2>err
    r=$?
    if [ $r -gt 1 ] || grep -v -e ' real ' -e 'recursion too deep$' -e 'too deeply nested' err; then
        echo "$f: status $r"
    fi
done
echo done
--- env VELL=@SHELL@
--- timeout 120
--- stdout
done
--- skip-shell dash,bash

=== a trap that sends its own signal runs again and again in constant memory
# It does not nest: the signal stays pending while its trap runs, and the trap runs again
# when it has returned, for as long as it goes on sending. A TERM still ends the shell.
python3 rss.py "$VELL"
"$VELL" -c 'trap "kill -USR1 \$\$" USR1; kill -USR1 $$; echo not reached' &
sleep 1
kill -TERM $!
wait $!
echo "status $?"
--- file rss.py
# Prints "flat" when the peak RSS of 100000 runs of the trap is below 1.5 times that of
# 10000 runs (plus 2 MB of slack), else both figures.
import os, sys
def peak(n):
    script = ('n=0; trap \'n=$((n+1)); [ $n -ge %d ] && { echo ran $n; exit; }; kill -USR1 $$\' USR1; '
              'kill -USR1 $$; echo not reached' % n)
    pid = os.fork()
    if pid == 0:
        os.execv(sys.argv[1], [sys.argv[1], '-c', script])
    _, status, ru = os.wait4(pid, 0)
    return ru.ru_maxrss
small, big = peak(10000), peak(100000)
print('flat' if big < small * 1.5 + 2048 else 'grows %d KB -> %d KB' % (small, big))
--- env VELL=@SHELL@
--- env ASAN_OPTIONS=detect_leaks=1:quarantine_size_mb=1
--- timeout 120
--- stdout
ran 10000
ran 100000
flat
status 143
--- differs dash,bash stdout stderr: theirs nest a trap that sends its own signal, and die of it

=== a run of ( that is no arithmetic is read in linear time and memory
# Each (( is first tried as arithmetic; one that is not must not cost a scan and a copy of
# the rest of the input for every parenthesis that follows.
python3 paren.py "$VELL"
--- file paren.py
import resource, subprocess, sys, time
shell = sys.argv[1]
def run(text, name):
    open(name, 'w').write(text)
    t = time.monotonic()
    p = subprocess.run([shell, '-n', name], capture_output=True, text=True)
    return time.monotonic() - t, p
def peak(args):
    import os
    pid = os.fork()
    if pid == 0:
        os.dup2(os.open(os.devnull, os.O_WRONLY), 2)
        os.execv(shell, [shell] + args)
    return os.wait4(pid, 0)[2].ru_maxrss
base = peak(['-c', ':'])
t, p = run('(' * 1000000 + '\n', 'run.sh')
print(p.returncode, p.stderr.strip())
print('run fast' if t < 3 else 'run slow: %.2f s' % t)
grow = peak(['-n', 'run.sh']) - base
print('run small' if grow < 65536 else 'run grows by %d KB' % grow)
n = 4000
t, p = run('(' * n + '"$(' * n + 'true' + ')"' * n + '\n', 'mixed.sh')
# Unmatched, or too deep for a build with big frames.
print(p.returncode, p.stderr.startswith('E: mixed.sh[1]: syntax error: '))
print('mixed fast' if t < 2 else 'mixed slow: %.2f s' % t)
--- env VELL=@SHELL@
--- timeout 120
--- stdout
1 E: run.sh[1]: syntax error: too deeply nested '('
run fast
run small
1 True
mixed fast
--- differs dash,bash stdout: the nesting limits and their diagnostics are our own

=== a (( that is no arithmetic inside a substitution inside another is read in linear time
# Each failed (( is read again, and with it the failed (( inside its substitutions: without
# the answers carried out of the inner ones, every level doubles the work.
python3 - <<'EOF'
for n in (10, 40):
    s = 'echo hi'
    for i in range(n):
        s = '(($( ' + s + ') ) )'
    open('n%d.sh' % n, 'w').write(s + '\n')
EOF
"$VELL" n10.sh
python3 -c '
import subprocess, sys, time
t = time.monotonic()
subprocess.run([sys.argv[1], "-n", "n40.sh"], check=True)
t = time.monotonic() - t
print("fast" if t < 2 else "slow: %.2f s" % t)' "$VELL"
--- env VELL=@SHELL@
--- timeout 60
--- stdout
fast
--- stderr
W: n10.sh[1]: hi: inaccessible or not found
--- status 0
--- differs dash,bash stderr: the message is our own

=== a (( that is no arithmetic is read again as subshells, also inside a failed one
for s in '((( 1 )) )' '((echo a) )' '((echo a); (echo b))' '( (echo a) )' '(((echo a)))' \
         '((( echo a ) ) )' '((((echo a) ) ) )' '(((( 1 )) ) )' '((echo "(("a) )' \
         '((echo $((1+1))) )' '(( 1 ) )' '((x=2)); echo $x'; do
    "$VELL" -c "$s" >out 2>&1
    r=$?
    sed 's|^\([EW]\): [^ ]*/|\1: |' out
    echo "$r $s"
done
--- env VELL=@SHELL@
--- stdout
0 ((( 1 )) )
a
0 ((echo a) )
a
b
0 ((echo a); (echo b))
a
0 ( (echo a) )
W: vell: (echo a): missing )
2 (((echo a)))
a
0 ((( echo a ) ) )
a
0 ((((echo a) ) ) )
0 (((( 1 )) ) )
((a
0 ((echo "(("a) )
2
0 ((echo $((1+1))) )
W: vell: 1: inaccessible or not found
127 (( 1 ) )
2
0 ((x=2)); echo $x
--- differs dash,bash stdout: the messages and the reading of ((( are our own

=== a signal ends a long parse at once
# The parse of this script takes a while; a TERM sent meanwhile ends it as it would end a
# command, and a TERM with a trap of its own runs that trap when the parse is over.
python3 -c 'import sys; sys.stdout.write("{\n" + "#\n" * 20000000 + "}\necho parsed\n")' >long.sh
python3 sig.py "$VELL"
--- file sig.py
import signal, subprocess, sys, time
shell = sys.argv[1]
t = time.monotonic()
subprocess.run([shell, '-n', 'long.sh'])
whole = time.monotonic() - t
p = subprocess.Popen([shell, 'long.sh'])
time.sleep(whole / 10)
t = time.monotonic()
p.send_signal(signal.SIGTERM)
status = p.wait()
left = time.monotonic() - t
print(status, 'at once' if left < whole / 2 else 'late: %.2f of %.2f s' % (left, whole))
p = subprocess.Popen([shell, '-c', 'trap "echo trapped" TERM; . ./long.sh'], stdout=subprocess.PIPE)
time.sleep(whole / 10)
p.send_signal(signal.SIGTERM)
print(p.communicate()[0].decode().split(), p.returncode)
--- env VELL=@SHELL@
--- timeout 120
--- stdout
143 at once
['trapped', 'parsed'] 0
--- differs dash,bash stdout stderr: the shell exits with status 143 here, and a trap runs after the parse

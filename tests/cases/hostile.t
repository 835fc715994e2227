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

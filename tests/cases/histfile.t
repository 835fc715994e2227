The shared history file under hostile conditions: shells that rewrite it under each other, a
file system that fills up, a shell killed while it rewrites, and files that are not history
files. Each case drives interactive shells on standard input (-i) and lists what a later shell
reads back.

=== a shell that another rewrote the file under re-reads it: numbers never repeat
# A compacts the ten records and appends 11; B compacts again (the file is now shorter than A
# knows) and appends 12; A's next command must become 13, not a second 12.
i=1
while [ $i -le 10 ]; do echo ": c$i"; i=$((i+1)); done | "$VELL" -i 2>/dev/null
mkfifo a
HISTSIZE=5 "$VELL" -i <a 2>/dev/null &
exec 3>a
echo ': a1; : >a1.done' >&3
while [ ! -e a1.done ]; do sleep 0.01; done
echo ': b1' | HISTSIZE=5 "$VELL" -i 2>/dev/null
echo ': a2' >&3
exec 3>&-
wait
echo 'fc -l 8 20' | "$VELL" -i 2>/dev/null
--- env VELL=@SHELL@
--- env HISTFILE=hf
--- stdout-esc
8\t: c8
9\t: c9
10\t: c10
11\t: a1; : >a1.done
12\t: b1
13\t: a2
--- skip-shell dash,bash

=== a shell whose file was emptied and begun again by another goes on after the new records
printf ': one\n: two\n' | "$VELL" -i 2>/dev/null
mkfifo a
"$VELL" -i <a 2>/dev/null &
exec 3>a
echo ': a1; : >a1.done' >&3
while [ ! -e a1.done ]; do sleep 0.01; done
: >hf
printf ': fresh\n' | "$VELL" -i 2>/dev/null
echo ': a2' >&3
exec 3>&-
wait
echo 'fc -l 1 20' | "$VELL" -i 2>/dev/null
--- env VELL=@SHELL@
--- env HISTFILE=hf
--- stdout-esc
1\t: fresh
2\t: a2
--- skip-shell dash,bash

=== fc -s after another shell appended keeps the fc entry and takes a number of its own
mkfifo a
"$VELL" -i <a 2>/dev/null &
exec 3>a
echo 'echo x' >&3
echo '"$VELL" -i <<<": from b" 2>/dev/null; fc -s echo' >&3
echo ': next; : >done' >&3
exec 3>&-
wait
echo 'fc -l 1 20' | "$VELL" -i 2>/dev/null
--- env VELL=@SHELL@
--- env HISTFILE=hf
--- stdout-esc
x
x
1\techo x
2\t"$VELL" -i <<<": from b" 2>/dev/null; fc -s echo
3\t: from b
4\techo x
5\t: next; : >done
--- skip-shell dash,bash

=== a record cut short by a full file system is taken back, so the next one stays whole
printf ': one\n: two\n' | "$VELL" -i 2>/dev/null
long=$(printf '%02000d' 0)
# The file-size limit makes the append stop part way, as a full disk does.
(trap '' XFSZ; ulimit -f 1; printf ': %s\n' "$long" | "$VELL" -i 2>/dev/null)
wc -c <hf
printf ': after\n' | "$VELL" -i 2>/dev/null
printf 'fc -l 1 9\n' | "$VELL" -i 2>/dev/null
--- env VELL=@SHELL@
--- env HISTFILE=hf
--- stdout-esc
24
1\t: one
2\t: two
3\t: after
--- skip-shell dash,bash

=== what a killed rewrite left beside the file is removed by the next shell; nothing else is
printf ': one\n' | "$VELL" -i 2>/dev/null
sh -c : & dead=$!
wait
cp hf "hf.$dead"
cp hf "hf.$$"
cp hf hf.20261225
cp hf hf.0123
echo 'not history' >"hf.x$dead"
mkdir sub && cp hf "sub/hf.$dead"
printf ': two\n' | HISTSIZE=1 "$VELL" -i 2>/dev/null
ls | sed -e "s/$dead/DEAD/" -e "s/$$/LIVE/" | sort
ls sub | sed "s/$dead/DEAD/"
--- env VELL=@SHELL@
--- env HISTFILE=hf
--- stdout
hf
hf.0123
hf.20261225
hf.LIVE
hf.xDEAD
sub
hf.DEAD
--- skip-shell dash,bash

=== a file that is not a history file is moved aside with a warning, never over an earlier one
printf 'ls -l\ncd /tmp\n' >hf
printf 'echo hi\n' | "$VELL" -i 2>err
grep -o 'W: .*' err | sed 's/W: .*vell: /W: vell: /'
cat hf.bad
od -An -tx1 hf
printf 'x' >hf
printf ': again\n' | "$VELL" -i 2>err
grep -o 'W: .*' err | sed 's/W: .*vell: /W: vell: /' | grep -v 'job control\|tty fd'
od -An -c hf.bad.2
cat hf.bad
--- env VELL=@SHELL@
--- env HISTFILE=hf
--- stdout
hi
W: vell: can't find tty fd: Inappropriate ioctl for device
W: vell: won't have full job control
W: vell: hf: not a history file; moved to hf.bad
ls -l
cd /tmp
 ab cd ff 00 00 00 01 65 63 68 6f 20 68 69 00
W: vell: hf: not a history file; moved to hf.bad.2
   x
ls -l
cd /tmp
--- skip-shell dash,bash

=== sixteen shells that each rewrite the file under the others lose no command
# bench/hist_stress.py runs the same with 1000 commands a shell.
"$PY" "${RUNNER%/tests/cases/*}/bench/hist_stress.py" --shell="$VELL" --shells=16 --commands=200
--- env VELL=@SHELL@
--- env PY=@PYTHON@
--- env RUNNER=@RUNNER@
--- stdout
3200 of 3200 commands kept, numbers unique
--- timeout 60
--- skip-shell dash,bash

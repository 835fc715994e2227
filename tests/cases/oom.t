Running out of memory is an error like any other: the shell reports it and unwinds, whether the
memory was wanted by one of its areas or by a standard container, and an interactive shell goes
back to its prompt. The limit on virtual memory stands in for a full machine (the address
sanitizer cannot run under one).

=== a line too long for the memory left is an error, not an abort
head -c 40000000 /dev/zero | tr '\0' a >big
(ulimit -v 80000; "$VELL" -c 'read -r x <big; echo not reached')
echo "status $?"
(ulimit -v 80000; "$VELL" -c 'x=$(cat big); echo not reached')
echo "status $?"
--- env VELL=@SHELL@
--- stdout
status 255
status 255
--- stderr-re
internal error: can't allocate \d+ data bytes: Cannot allocate memory
internal error: can't allocate \d+ data bytes: Cannot allocate memory
--- skip-shell dash,bash,sanitized

=== an interactive shell out of memory goes back to the prompt and goes on
head -c 40000000 /dev/zero | tr '\0' a >big
printf 'read -r x <big\necho "after $?"\nx=$(cat big)\necho "after $?"; echo ${#x}\n' |
    (ulimit -v 80000; "$VELL" -i 2>err)
echo "status $?"
grep -c "can't allocate" err
--- env VELL=@SHELL@
--- stdout
after 255
after 255
0
status 0
2
--- skip-shell dash,bash,sanitized

=== an allocation failure anywhere in a function substitution leaves the shell sound
# Each run fails one allocation in turn (which may be in one of the echo lines): a later command
# must still run, and no freed memory may be touched on the way out.
k=0 bad=0
while [ $k -lt 150 ]; do
    out=$(printf 'echo "v ${ echo sub;}"\necho after\necho after\n' | VELL_FAIL_ALLOC=$k "$VELL" -i 2>&1)
    case $out in
    *'internal error: rogue'* | *Sanitizer* | *'runtime error'*) bad=$((bad + 1)) ;;
    *after*) ;;
    *) bad=$((bad + 1)) ;;
    esac
    k=$((k + 1))
done
echo "bad $bad"
--- env VELL=@SHELL@
--- stdout
bad 0
--- timeout 60
--- skip-shell dash,bash

=== an allocation failure anywhere in starting a job, assigning PATH or defining a function
# A job whose process never started (or a pipeline whose later element could not be started)
# must not stay in the table for wait to find, a PATH whose copy failed must not keep the freed
# old copy, and a function whose body could not be copied must not stay behind as one to be
# loaded from FPATH.
printf 'sh -c "exit 3" &\nwait $!; echo "st $?"\nwait\necho after\necho after\n' >job
printf 'PATH=/bin:/usr/bin\nPATH=/usr/bin:/bin\nPATH=/bin\necho after\necho after\n' >path
printf 'echo() { print "fn:$*"; }; unset -f echo\necho after\necho after\n' >func
printf 'echo x | cat | wc -c\necho y | cat &\nwait\necho after\necho after\n' >pipe
for s in job pipe path func; do
    k=0 bad=0
    while [ $k -lt 80 ]; do
        out=$(VELL_FAIL_ALLOC=$k "$VELL" -i <$s 2>&1)
        st=$?
        # (A failure while the shell ends gives status 255 after the output.)
        case $st:$out in
        *'internal error: rogue'* | *Sanitizer* | *'runtime error'* | *'definition file'*)
            bad=$((bad + 1)) ;;
        0:*after* | 255:*after*) ;;
        *) bad=$((bad + 1)) ;;
        esac
        k=$((k + 1))
    done
    echo "$s: bad $bad"
done
--- env VELL=@SHELL@
--- stdout
job: bad 0
pipe: bad 0
path: bad 0
func: bad 0
--- timeout 60
--- skip-shell dash,bash

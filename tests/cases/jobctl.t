Job control, waiting and job reports. Interactive cases run on a pseudo-terminal;
^Z is typed as \x1a in an escaped stdin block.

=== kill %job, then wait for it: 128 plus the signal, and the job's report names it
sleep 10 & kill %1; wait %1; echo $?
--- stdout
143
--- stderr
Terminated 
--- skip-shell dash,bash

=== job specs that name nothing, or more than one job
sleep 1 & sleep 1 & sleep 1 | sleep 1 &
jobs %?sle; echo $?
jobs %sl
jobs x
jobs %x
jobs %+ %9 >/dev/null; echo $?
wait %9; echo $?
wait x; echo $?
kill %9; echo $?
kill -9 %1 %2 %3; wait
--- stdout
1
1
127
127
1
--- stderr
E: vell: jobs: %?sle: ambiguous
E: vell: jobs: %sl: ambiguous
E: vell: jobs: x: argument must be %job or process id
E: vell: jobs: %x: no such job
E: vell: jobs: %9: no such job
E: vell: wait: x: argument must be %job or process id
E: vell: kill: %9: no such job
--- differs dash,bash stdout stderr: the messages and statuses of job specs are our own

=== job specs: by number, current, previous, prefix, substring, process id
set -m
sleep 1 & a=$!
sh -c 'sleep 2' & b=$!
for s in %1 %2 %% %+ %- %sle %sh %?2 %?p $a $b; do
  case $s in %*) l=$s;; *) l=pid;; esac
  case $(jobs -p "$s") in $a) echo "$l 1";; $b) echo "$l 2";; *) echo "$l ?";; esac
done 2>&1
set +m; kill %1 %2; wait
--- stdout
%1 1
%2 2
%% 2
%+ 2
%- 1
%sle 1
%sh 2
%?2 2
E: vell: jobs: %?p: ambiguous
%?p ?
pid 1
pid 2
--- skip-shell dash,bash

=== listings show the command as typed, without the alias guard
x=1 sleep 1 | cat >/dev/null &
\sleep 1 &
jobs; kill %1 %2; wait
--- stdout
[2] + Running              \sleep 1
[1] - Running              x=1 sleep 1 | cat >/dev/null
--- skip-shell dash,bash

=== listings show bytes that are not printable in visible form, characters in utf8-mode as they are
set +o utf8-mode
eval "x=$(printf '\351') sleep 1 &"
jobs
set -o utf8-mode
eval "x='$(printf '\303\251 \377')' sleep 1 &"
jobs %2; kill %1 %2
--- stdout-esc
[1] + Running              x=^!) sleep 1
[2] + Running              x="\xc3\xa9 \\xFF" sleep 1
--- skip-shell dash,bash

=== with monitor on, a finished job is listed once as Done, a failed one with its code
set -m
true & sleep 0.1
sh -c 'exit 3' & sleep 0.1
jobs; echo --; jobs
--- stdout
[2] + Done (3)             sh -c "exit 3"
[1] - Done                 true
--
--- skip-shell dash,bash

=== jobs -l, -p and -n; wait without arguments waits for every job
set -m
sleep 0.3 & p=$!
kill -STOP %1; sleep 0.1
jobs -l >out; sed "s/ *$p/ PID/" out
test "$(jobs -p)" = "$p" && echo group
jobs -n; echo "no change: $?"
kill -CONT %1; wait; echo waited $?; jobs
--- stdout
[1] + PID Stopped (signal)     sleep 0.3
group
no change: 0
waited 0
[1] + Done                 sleep 0.3
--- skip-shell dash,bash

=== fg and bg need job control
fg; echo $?
bg %1; echo $?
--- stdout
1
1
--- stderr
E: vell: fg: job control not enabled
E: vell: bg: job control not enabled
--- skip-shell dash,bash

=== a job stopped from the terminal is reported, continued in the background and killed
--- mode pty
--- stdin-esc
sleep 5
\x1a
jobs
bg
jobs -l
kill %1; wait %1; echo st=$?
--- stdout-re
[#$] sleep 5.*
\^Z
\[1\] \+ Stopped              sleep 5
[#$] .*
[#$] jobs.*
\[1\] \+ Stopped              sleep 5
[#$] bg.*
\[1\] sleep 5
[#$] jobs -l.*
\[1\] \+ +[0-9]+ Running              sleep 5
[#$] kill %1; wait %1; echo st=\$\?.*
Terminated 
st=143
[#$] .*
--- skip-shell dash,bash

=== fg hands the terminal to the job; a background reader stops; exit is refused once
--- mode pty
--- stdin-esc
cat
\x1a
fg
hello
\x04
cat & sleep 0.1
exit
kill -9 %1; sleep 0.1
exit
--- stdout-re
[#$] cat.*
\^Z
\[1\] \+ Stopped              cat
[#$] fg.*
cat

hello
hello

[#$] .*
[#$] cat & sleep 0.1.*
\[1\] [0-9]+
\[1\] \+ Stopped \(tty input\)  cat
[#$] exit.*
You have stopped jobs
[#$] kill -9 %1; sleep 0.1.*
\[1\] \+ Killed               cat
[#$] exit.*
--- skip-shell dash,bash

=== a login shell warns of stopped and running jobs, then hangs them up as it ends
set +o nohup -m
sleep 5 & sleep 0.1; kill -STOP %1; sleep 0.1
sleep 6 & sleep 0.1
exit
--- argv0 -vell
--- skip-shell dash,bash
--- stderr
You have stopped and running jobs
[1] + Hangup               sleep 5
[2] - Hangup               sleep 6

=== a trapped signal interrupts wait with 128 plus its number; the job can be waited for again
trap 'echo trapped' USR1
(sleep 0.5; kill -USR1 $$) & sleep 1.5 &
wait; echo $?
wait %2; echo $?
wait %2; echo $?
wait; echo $?
--- stdout
trapped
138
0
127
0
--- skip-shell dash,bash

=== end of input with a stopped job warns once
--- mode pty
--- stdin-esc
sleep 5
\x1a
\x04
kill -9 %1; sleep 0.1
--- stdout-re
[#$] sleep 5\s*
\^Z
\[1\] \+ Stopped              sleep 5
[#$] \s*
[#$] \^D\s*
You have stopped jobs
[#$] \s*
[#$] kill -9 %1; sleep 0.1\s*
\[1\] \+ Killed               sleep 5
[#$] \^D\s*
--- skip-shell dash,bash

=== under job control a program inherits a stop signal the user or the shell's parent ignored
set -m
trap '' TSTP
sh -c 'kill -TSTP $$; echo ok'
(exec sh -c 'kill -TSTP $$; echo exec ok')
(sh -c 'kill -TSTP $$; echo subshell ok'; :)
"$VELL" -m -c 'sh -c "kill -TSTP \$\$; echo inherited ok"; trap - TSTP; trap'
trap - TSTP
trap '' TTOU
sh -c 'kill -TTOU $$; echo ttou ok'
set +m
sh -c 'kill -TTOU $$; echo after set +m'
echo end
--- env VELL=@SHELL@
--- stdout
ok
exec ok
subshell ok
inherited ok
ttou ok
after set +m
end
--- skip-shell dash,bash

=== an interactive shell: an ignored stop signal reaches programs; a background subshell keeps running
--- mode pty
--- stdin
trap '' TSTP
sh -c 'kill -TSTP $$; echo ok'; echo end
(sh -c 'exit 3'; echo done) & wait; echo waited
--- stdout-re
[#$] trap '' TSTP\s*
[#$] sh -c 'kill -TSTP \$\$; echo ok'; echo end\s*
ok
end
[#$] \(sh -c 'exit 3'; echo done\) & wait; echo waited\s*
\[1\] [0-9]+
done
waited
\[1\] \+ Done +\( sh -c "exit 3" ; echo done \)
[#$] \^D\s*
--- skip-shell dash,bash

=== bg without a job to resume fails
set -m
bg %5; echo $?
bg; echo $?
sleep 1 & bg %1 >/dev/null; echo $?
kill %1
--- stdout
1
1
0
--- stderr
E: vell: bg: %5: no such job
E: vell: bg: %%: no such job
--- skip-shell dash,bash

Command search, running programs, pipelines, background jobs and coprocesses.

=== not found is 127, found but not executable is 126, each with its message
./nosuch; echo $?
./plain; echo $?
./dir; echo $?
nosuchcommand; echo $?
--- file plain
echo never
--- file dir/x
--- stdout
127
126
126
127
--- stderr
W: vell: ./nosuch: inaccessible or not found
W: vell: ./plain: can't execute: Permission denied
W: vell: ./dir: can't execute: Is a directory
W: vell: nosuchcommand: inaccessible or not found
--- skip-shell dash,bash

=== PATH search: an empty element is the current directory, errors other than not-found win
PATH=:/bin:/usr/bin
cmd
PATH=$PWD/noexec:/bin:/usr/bin
cmd; echo $?
PATH=$PWD/isdir:$PWD/bin
cmd
--- file cmd 755
echo here
--- file noexec/cmd
echo never
--- file isdir/cmd/x
--- file bin/cmd 755
echo from bin
--- stdout
here
126
from bin
--- stderr
W: vell: cmd: can't execute: Permission denied
--- skip-shell dash,bash

=== a tracked path is dropped when it stops being executable or PATH changes
PATH=$PWD/a:$PWD/b:/bin:/usr/bin
cmd
chmod -x a/cmd
cmd
chmod +x a/cmd
cmd
PATH=$PWD/a:/bin:/usr/bin
cmd
--- file a/cmd 755
echo a
--- file b/cmd 755
echo b
--- stdout
a
b
b
a
--- differs dash,bash stdout stderr: a tracked path is kept until it fails or PATH changes here

=== a special builtin wins over a function, a function over a regular builtin
true() { echo function; }
true
:() { echo never; }
:
echo $?
--- stdout
function
0
--- skip-shell dash,bash

=== PIPESTATUS after a pipeline of three holds every status; a new pipeline replaces it
(exit 3) | false | true
echo ${PIPESTATUS[0]} ${PIPESTATUS[1]} ${PIPESTATUS[2]} $?
true | (exit 2)
echo ${PIPESTATUS[0]} ${PIPESTATUS[1]} ${PIPESTATUS[2]}
--- stdout
3 1 0 0
0 2
--- skip-shell dash

=== pipefail takes the rightmost failure of the pipeline
false | true; echo $?
set -o pipefail
false | true; echo $?
(exit 2) | (exit 5) | true; echo $?
true | true; echo $?
--- stdout
0
1
5
0
--- skip-shell dash

=== a pipeline of 100 stages reports the status of its last one
p='echo x'
i=0
while /usr/bin/test $i -lt 99; do p="$p | cat"; i=$((i+1)); done
eval "$p"
eval "$p | (head -1 >/dev/null; exit 7)"; echo $?
--- stdout
x
7

=== a pipeline element reads what the one before it wrote
printf 'b\na\nc\n' | sort | tr a-z A-Z
{ echo one; echo two; } | cat -n | while /usr/bin/test 1 = 1; do head -2; break; done
--- stdout-re
A
B
C
 +1\tone
 +2\ttwo

=== background jobs: $!, wait for a job and its status, wait for all
sh -c 'exit 3' &
p=$!
wait $p; echo $?
sleep 0.2 &
sleep 0.1 &
jobs
wait
jobs
echo done
--- stdout
3
[2] + Running              sleep 0.1
[1] - Running              sleep 0.2
done
--- skip-shell dash,bash

=== wait reports a job killed by a signal as 128 plus its number
sleep 5 &
/bin/kill -TERM $!
wait $! 2>/dev/null; echo $?
--- stdout
143

=== the report of a job killed by a signal names the signal
sleep 5 &
sleep 0.2
/bin/kill -TERM $!
wait $!; echo $?
--- stdout
143
--- stderr
Terminated 
--- skip-shell dash,bash

=== a thousand background jobs leave no zombie and no job entry behind
for i in $(seq 1000); do /bin/true & done
wait
ps -o stat= --ppid $$ | grep -c Z
jobs -z
echo end
--- stdout
0
end
--- timeout 60
--- skip-shell dash,bash

=== a background command without job control reads /dev/null
cat &
wait
cat
--- stdin
typed
--- stdout
typed

=== a foreground job killed by a signal is reported, a broken pipe is not
sh -c 'kill -TERM $$'; echo $?
sh -c 'kill -PIPE $$'; echo $?
--- stdout
143
141
--- stderr
Terminated 
--- skip-shell dash,bash

=== a coprocess: cat <&p reads what it wrote, print -p feeds it, read -p answers
echo hello |&
cat <&p
cat |&
print -p one; read -p l; echo "got $l"
print -p fed
exec 3>&p
exec 3>&-
cat <&p
--- stdout
hello
got one
fed
--- skip-shell dash,bash

=== read -p sees the end of a coprocess's output once the coprocess has ended
true |& read -p r; echo "st=$?"
printf 'a\nb\n' |& while read -p l; do echo "got $l"; done; echo "loop st=$?"
yes | head -n 10000 |&
n=0; while read -p l; do n=$((n+1)); done; echo "$n lines"
{ sleep 0.2; echo late; } |& read -p l; echo "$l"; read -p l; echo "st=$?"
(sleep 0.2; exit 3) |& read -t 5 -p l; echo "timed st=$?"
echo x |& (read -p r; echo "subshell $r"; read -p r; echo "subshell st=$?")
--- stdout
st=1
got a
got b
loop st=0
10000 lines
late
st=1
timed st=1
subshell x
subshell st=1
--- skip-shell dash,bash

=== a second coprocess while the first still has its input open is refused
cat |&
sleep 1 |&
echo never
--- stderr
E: vell: coprocess already exists
--- status 1
--- skip-shell dash,bash

=== coprocesses share one output pipe once the first one's input was given up
{ sleep 0.3; echo one; } |&
exec 3>&p; exec 3>&-
echo two |&
cat <&p | sort
--- stdout
one
two
--- skip-shell dash,bash

=== a failed command of a subshell, a group and a background list keeps its status
(exit 4); echo $?
{ (exit 5); }; echo $?
(exit 6) & wait $!; echo $?
--- stdout
4
5
6

=== a function is loaded from FPATH when first called; a file that does not define it fails
FPATH=$PWD/fp
greet one
greet two
nodef; echo $?
--- file fp/greet
echo loading
greet() { echo "hello $1"; }
--- file fp/nodef
echo ran nodef
--- stdout
loading
hello one
hello two
ran nodef
127
--- stderr-re
W: vell: nodef: function not defined by .*/fp/nodef
--- skip-shell dash,bash

=== an interactive shell announces a background job with its number and process id
true & wait
echo done
--- mode pty
--- stdout-re
[#$] true & wait
\[1\] [0-9]+
\[1\] \+ Done                 true
[#$] echo done
done
[#$] .*
--- skip-shell dash,bash

=== pipeline elements and substitutions that are plain programs, with their redirections
f=out
echo 1 | cat | cat >$f; cat $f
echo 2 | cat >>$f; cat $f
echo a | cat nosuch - 2>&1 | sed 's/^cat: //'
: | cat <nosuch | cat; echo "${PIPESTATUS[@]}"
: | nosuchcmd | cat; echo "${PIPESTATUS[@]}"
exec 3>$f; echo d | cat 1>&3 | cat; exec 3>&-; cat $f
echo e | cat 2>&- | cat
cat() { echo "fn $1"; }; echo | cat x | command cat; unset -f cat
set -o noclobber; echo g | cat >$f; echo "status $?"
x=$(basename /a/b/c); echo "$x $(sh -c 'echo ${_##*/}')"
printf 'echo "script got $(cat)"\n' >plain; chmod +x plain
echo h | ./plain | cat; echo "${PIPESTATUS[@]}"
{ echo i | ./plain 3>&1 1>&2 2>&3 | tr a-z A-Z; } 2>&1
--- stdout
1
1
2
nosuch: No such file or directory
a
0 1 0
0 127 0
d
e
fn x
status 1
c sh
script got h
0 0 0
script got i
--- stderr
W: vell: nosuch: open: No such file or directory
W: vell: nosuchcmd: inaccessible or not found
W: vell: out: create: File exists
--- skip-shell dash,bash

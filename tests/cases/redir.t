Redirections and here-documents: every operator, descriptors saved and put back per command,
noclobber, here-document bodies with and without expansion, temporary files, and what leaks.

=== output, append, input and read-write redirections
echo one >f; echo two >>f; cat <f
echo three 1<>f; cat f
cat 0<f <>g; echo x >g; cat <g
--- stdout
one
two
three
o
x

=== a later redirection of the same descriptor wins and the first comes back afterwards
exec 3>keep
echo a >a >b; echo c >&3
cat a b keep
--- stdout
a
c

=== exec makes redirections permanent; on a command they last for the command only
exec 3>f3
echo one >&3
echo two 4>f4 >&4
echo three >&4
echo st=$?
exec 3>&-
echo four >&3
echo st=$?
cat f3 f4
--- stdout
st=1
st=1
one
two
--- stderr
W: vell: >&4: bad file descriptor
W: vell: >&3: bad file descriptor
--- differs dash stdout stderr: the messages are our own; dash gives a failed redirection status 2
--- differs bash stderr: the messages are our own

=== closing a descriptor for one command only
echo x 1>&- ; echo st=$?
echo y
--- stdout
st=1
y
--- stderr
E: vell: echo: write: Bad file descriptor
--- skip-shell dash,bash

=== a dup onto itself changes nothing
exec 3<&0
cat 0<&0 <<E
self
E
--- stdout
self

=== errors of duplication name the redirection and the reason
echo a >&x; echo a >&9; echo a <&1; echo st=$?
--- stdout
st=1
--- stderr
W: vell: >&x: illegal file descriptor name
W: vell: >&9: bad file descriptor
W: vell: <&1: fd not open for reading
--- skip-shell dash,bash

=== noclobber refuses to truncate a regular file, >| forces, devices are fine
echo old >f
set -C
echo new >f; echo st=$?
echo forced >|f
echo x >/dev/null; echo st=$?
echo created >g
echo again >g
cat f g
--- stdout
st=1
st=0
forced
created
--- stderr
W: vell: f: create: File exists
W: vell: g: create: File exists
--- differs dash stdout stderr: the messages are our own; dash gives a failed redirection status 2
--- differs bash stderr: the messages are our own

=== a failed redirection skips a regular builtin but fails a special one
cd / >/no/such/dir; echo st=$?
: >/no/such/dir
echo never
--- stdout
st=1
--- stderr
W: vell: /no/such/dir: create: No such file or directory
W: vell: /no/such/dir: create: No such file or directory
E: vell: redirection failure
--- status 1
--- differs dash stdout stderr status: the messages are our own; dash gives a failed redirection status 2
--- differs bash: bash goes on after a special builtin's redirection fails

=== a missing input file
cat <nosuch; echo st=$?
--- stdout
st=1
--- stderr
W: vell: nosuch: open: No such file or directory
--- differs dash stdout stderr: the messages are our own; dash gives a failed redirection status 2
--- differs bash stderr: the messages are our own

=== 2>/dev/null silences the shell's own diagnostics for one command only
nosuchcmd 2>/dev/null; echo st=$?
nosuchcmd
--- stdout
st=127
--- stderr
W: vell: nosuchcmd: inaccessible or not found
--- status 127
--- skip-shell dash,bash

=== here-documents with and without expansion, with tab stripping, and here-strings
x=val
cat <<E
a $x $((1+2)) `echo bq` \$x
E
cat <<'E'
a $x \$x
E
cat <<"E"
quoted $x
E
cat <<-E
	tabs $x
		gone
	E
cat <<< "here $x"
cat <<<word
--- stdout
a val 3 bq $x
a $x \$x
quoted $x
tabs val
gone
here val
word
--- skip-shell dash

=== a here-document in a pipeline, a function and a subshell
f() { cat <<E; }
in f
E
f
cat <<E | tr a-z A-Z
piped
E
(cat <<E
sub
E
)
--- stdout
in f
PIPED
sub

=== an error while expanding a here-document fails the redirection only
cat <<E
${nosuch?unset}
E
echo st=$?
--- stdout
st=1
--- stderr
E: vell: nosuch: unset
--- differs dash stdout stderr: the messages are our own; dash gives a failed redirection status 2
--- differs bash stdout stderr: the messages are our own; bash gives the failed redirection status 127

=== here-documents leave no file behind, whatever their size and however they end
mkdir t
TMPDIR=$PWD/t
big=$(printf '%070000d' 0)
cat <<E
[$(ls -A t)]
E
cat <<E | wc -c
$big
E
cat <<E
${nosuch?unset}
E
f() { cat <<E; }
body
E
f
cat <<E &
background
E
wait
(cat <<E
sub
E
)
{ "$VELL" -c 'TMPDIR=$PWD/t; { kill -9 $$; } <<E
$1
E' sh "$big"; echo killed=$?; } 2>/dev/null
ls -A t
echo end
--- env VELL=@SHELL@
--- stdout
[]
70001
body
background
sub
killed=137
end
--- stderr
E: vell: nosuch: unset
--- differs dash,bash stderr: the messages are our own

=== a large here-document is a private file that is already unlinked when it is read
mkdir t
TMPDIR=$PWD/t
big=$(printf '%070000d' 0)
stat -L -c %a /dev/stdin <<E
$big
E
case $(readlink /dev/fd/0 <<E
$big
E
) in *"(deleted)") echo unlinked;; *) echo named;; esac
--- stdout
600
unlinked
--- differs dash,bash stdout: how a here-document is stored is our own

=== restricted shells refuse writing redirections before opening anything
set -C
echo x >new; echo x >>new2; echo x <>new3
ls
echo in >/dev/null; cat <f
--- file f
readable
--- argv0 rvell
--- stdout
f
readable
--- stderr
W: rvell: new: restricted
W: rvell: new2: restricted
W: rvell: new3: restricted
W: rvell: /dev/null: restricted
--- skip-shell dash,bash

=== programs see no descriptor of the shell's own (ls adds its directory at 4)
exec 3>f
cat <<E | ls /proc/self/fd 3>&3 >fds
E
echo "$(ls /proc/self/fd)" >>fds
sort -n -u fds | tr '\n' ' '; echo
--- stdout
0 1 2 3 4 

=== exec in a function changes the shell's descriptors; the shell's own stderr follows fd 2
f() { exec 3>x3; }
f
echo in3 >&3
{ exec; } >f
echo not in f
cat x3
exec 2>/dev/null
nosuch
exec 2>&1
{ echo g1; echo g2 >&2; } 2>err >out
cat out err
--- stdout
not in f
in3
g1
g2

=== exec gives descriptors 3 to 9 close-on-exec; a command passes one on by naming it
exec 3<in 4>out 5>&1
sh -c 'for d in 3 4 5; do [ -e /proc/self/fd/$d ] && echo "$d leaked"; done; echo none'
sh -c 'echo passed on >&4' 4>&4
read -r l <&3; echo "shell reads: $l"
echo shell writes >&4
cat <&3
cat out
set -o posix
exec 6>six
sh -c 'echo posix passes it on >&6'
cat six
--- file in
first
second
--- stdout
none
shell reads: first
second
passed on
shell writes
posix passes it on
--- skip-shell dash,bash

=== exec with only options and -- keeps its redirections, as exec alone does
exec -- 5>f5
echo five >&5
exec -a name 6>f6
echo six >&6
exec --
echo after
cat f5 f6
--- stdout
after
five
six
--- skip-shell dash

=== a blocking open of a FIFO is not cut short by a child that ends meanwhile
mkfifo p
(sleep 0.5; cat p) & sleep 0.1 &
exec 3>p; echo ok >&3; exec 3>&-
wait
(sleep 0.5; echo back >p) & sleep 0.1 &
read l <p; echo "$l"
wait
--- stdout
ok
back

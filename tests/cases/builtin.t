The builtin table and calling convention, and the control-flow builtins.

=== assignments stay after special builtins only
x=1 :; echo "${x-unset}"; y=2 true; echo "${y-unset}"; z=3 command :; echo "${z-unset}"
--- stdout
1
unset
unset
--- skip-shell bash

=== a function is found before a regular builtin but not before a special one
test() { echo function test; }; test
set() { echo function set; }; set -- a b; echo "$# $1"
--- stdout
function test
2 a
--- skip-shell dash,bash

=== builtin runs the builtin even when a function has the name
echo() { print function; }; builtin echo direct; builtin -- echo dashes; builtin builtin echo twice
builtin; print "status $?"; \\builtin echo backslash
--- stdout
direct
dashes
twice
status 0
backslash
--- skip-shell dash,bash

=== builtin with an unknown name is an error
builtin nosuch arg; echo not reached
--- status 1
--- stderr
E: vell: builtin: nosuch: not found
--- skip-shell dash,bash

=== true, false and colon ignore their arguments
true --x; echo $?; false -y; echo $?; : --z; echo $?
--- stdout
0
1
0

=== break and continue with counts
for i in 1 2 3; do for j in a b c; do case $j$i in b*) continue 2;; ?3) break 2;; esac; echo $i$j; done; done; echo after
--- stdout
1a
2a
after

=== break with more levels than loops leaves the loops it has
for i in 1 2; do while :; do break 3; done; echo no; done; echo "after $i"
--- stdout
after 1
--- stderr
W: vell: break: can only break 2 level(s)
--- skip-shell dash,bash

=== break outside a loop warns and succeeds; a function call or dot script is a wall
break; echo "status $?"
f() { continue; echo in f; }
for i in 1 2; do f; . ./b; echo $i; done
--- file b
break; echo in b
--- stdout
status 0
in f
in b
1
in f
in b
2
--- stderr
W: vell: break: can't break
W: vell: continue: can't continue
W: vell: ./b[1]: break: can't break
W: vell: continue: can't continue
W: vell: ./b[1]: break: can't break
--- skip-shell dash,bash

=== a bad break count ends the script
for i in 1; do break 0; done; echo not reached
--- status 1
--- stderr
E: vell: break: 0: bad value
--- skip-shell dash,bash

=== break inside eval leaves the loop around it
for i in 1 2 3; do eval 'echo $i; break'; done; echo "after $i"
--- stdout
1
after 1

=== exit sets the status
exit 3
--- status 3

=== exit keeps the low 8 bits and defaults to the last status
(exit 256); echo $?; (exit -1); echo $?; (exit ' 7'); echo $?; (false; exit); echo $?
--- stdout
0
255
7
1
--- skip-shell dash

=== exit rejects bad numbers and extra arguments
(exit '7 '); echo $?; (exit 0x10); echo $?; (exit 99999999999); echo $?; (exit 1 2); echo $?
--- stdout
1
1
1
1
--- stderr
E: vell: exit: bad number: 7 
E: vell: exit: bad number: 0x10
E: vell: exit: bad number: 99999999999
E: vell: exit: too many arguments
--- skip-shell dash,bash

=== return leaves a function and at the top level the shell
f() { return 3; echo no; }; f; echo $?; g() { false; return; }; g; echo $?
return 5; echo not reached
--- stdout
3
1
--- status 5
--- skip-shell bash

=== return at the top of a script file exits it
echo a; return 4; echo b
--- mode file
--- stdout
a
--- status 4
--- skip-shell bash

=== return inside a dot script only ends the script
. ./g; echo "status $?"
--- file g
echo in g; return 4; echo no
--- stdout
in g
status 4

=== shift moves the positional parameters
set -- a b c d; shift; echo "$# $*"; shift 1+1; echo "$# $*"; shift 0; echo "$# $*"
shift 1; echo "$# $0"
--- args zero
--- skip-shell dash,bash
--- stdout
3 b c d
1 d
1 d
0 zero

=== shift beyond the parameters ends the script
set -- a b c; shift 4; echo not reached
--- status 1
--- stderr
E: vell: shift: nothing to shift
--- skip-shell dash,bash

=== shift through command only fails
set -- a b c; command shift 4; echo "status $?"; command shift -1; echo "status $?"; echo "$#"
--- stdout
status 1
status 1
3
--- stderr
E: vell: shift: nothing to shift
E: vell: shift: bad number: -1
--- skip-shell dash,bash

=== command shift in a function shifts the function's parameters
f() { command shift; echo "$# $*"; }; set -- x y; f a b c; echo "$# $*"
--- stdout
2 b c
2 x y

=== eval joins its arguments and runs them here
eval 'x=1;' echo '$x'; false; eval; echo "status $?"; false; eval 'echo $?'; eval -- echo dashes
--- stdout
1
status 0
1
dashes
--- skip-shell dash

=== eval has no options: a word that looks like one is a usage error
command eval -z; echo "status $?"
eval -z
echo not reached
--- stdout
status 2
--- stderr-re
.*eval: -z: unknown option
.*eval: -z: unknown option
--- status 1
--- skip-shell dash,bash

=== an assignment with an empty subscript is an error
typeset a[]=1; echo "status $?"
a[]=42
echo not reached
--- stdout
status 1
--- stderr-re
.*typeset: a\[\]=1: empty subscript
.*a\[\]=42: empty subscript
--- status 1
--- skip-shell dash,bash

=== dot and source run a file with arguments in the current shell
set -- outer; . ./f one two; echo "$# $1 $v"; source ./f three; echo "$# $1"
--- file f
v=set; echo "in f: $# $1"
--- stdout
in f: 2 one
1 outer set
in f: 1 three
1 outer
--- skip-shell dash

=== source falls back to the current directory and dot does not
source f; . f; echo not reached
--- file f
echo found f
--- stdout
found f
--- status 1
--- stderr
E: vell: .: f: No such file or directory
--- skip-shell dash,bash

=== dot finds its file along PATH
PATH=./bin:$PATH; . lib.sh; echo "$v"
--- file bin/lib.sh
v=from-path
--- stdout
from-path

=== dot without a file name
.; echo not reached
--- status 1
--- stderr
E: vell: .: missing argument
--- skip-shell dash,bash

=== output errors of builtins are reported with the reason
set -o >&-; echo not reached
--- status 1
--- stderr
E: vell: set: write: Bad file descriptor
--- skip-shell dash,bash

=== realpath with options and rename defer to programs of the name
PATH=./bin:$PATH; realpath -e x; rename a b; realpath() { echo function realpath; }; realpath -e y
--- file bin/realpath 755
#!/bin/sh
echo "program realpath $*"
--- file bin/rename 755
#!/bin/sh
echo "program rename $*"
--- stdout
program realpath -e x
program rename a b
function realpath
--- skip-shell dash,bash

=== break out of a redirected loop after several passes restores the output
i=0; while :; do i=$((i+1)); echo $i; case $i in 3) break;; 2) continue;; esac; echo x; done >out
echo after; cat out
--- stdout
after
1
x
2
3

=== declaration builtins take assignments whole, also behind command
x="a b"; export y=$x; echo "$y"; command export z=$x; echo "$z"; readonly r=$x; echo "$r"
--- stdout
a b
a b
a b
--- skip-shell bash

=== eval and . of a text with no command give status 0
false; eval '#just a comment'; echo $?
printf '# nothing\n\n' >empty.sh
false; . ./empty.sh; echo $?
false; eval 'false # comment'; echo $?
--- stdout
0
0
1

Tree execution and simple commands: lists, loops, case, functions, assignments before
commands, modifiers, errexit, and running programs with the fallback for scripts.

=== assignments before : persist, before true and command : they do not
x=0; x=1 :; echo $x
y=0; y=1 true; echo $y
z=0; z=1 command :; echo $z
--- stdout
1
0
0
--- skip-shell bash

=== assignments before a command see the old values; plain assignments the new ones
x=0
x=1 y=$x sh -c 'echo $x $y'
x=1 y=$x; echo $y
--- stdout
1 0
1
--- skip-shell dash,bash

=== assignments before a program are exported to it only
v=tmp sh -c 'echo "[$v]"'
echo "[$v]"
--- stdout
[tmp]
[]

=== break and continue in nested loops
for i in 1 2; do for j in a b; do echo $i$j; break 2; done; done; echo after
for i in 1 2 3; do
    for j in a b; do
        /usr/bin/test $j = a && continue 2
        echo never
    done
    echo never
done
echo $i
--- stdout
1a
after
3

=== break 3 with two loops leaves both and warns
for i in 1 2; do for j in a b; do echo $i$j; break 3; done; done; echo after $?
--- stdout
1a
after 0
--- stderr-re
W: vell: .*break: can only break 2 level\(s\)
--- skip-shell dash,bash

=== while and until loops; a loop's status is its last body's
i=0; while /usr/bin/test $i -lt 3; do i=$((i + 1)); done; echo $i
until /usr/bin/test $i -eq 0; do i=$((i - 1)); false; done; echo $i $?
while false; do :; done; echo $?
for i in; do echo x; done; echo $?
set -- p q; for a; do echo $a; done
--- stdout
3
0 1
0
0
p
q

=== if, elif and else
for v in 1 2 3; do
    if /usr/bin/test $v = 1; then echo one; elif /usr/bin/test $v = 2; then echo two; else echo other; fi
done
if false; then :; fi; echo $?
--- stdout
one
two
other
0

=== case with ;; ;& and ;|
case a in a) echo 1;& b) echo 2;; c) echo 3;; esac
case a in a) echo 1;| b) echo 2;; c) echo 3;; esac
case a in a) echo 1;| *) echo 2;| b) echo 3;; esac
case x in a) echo a;; esac; echo $?
case ab in a*) echo star;; esac
case '*' in \*) echo quoted;; *) echo pattern;; esac
case x in "") echo empty;; "$u") echo unset;; x) echo x;; esac
case abc in ab) echo short;; abcd) echo long;; a.c) echo dot;; abc) echo exact;; esac
--- stdout
1
2
1
1
2
0
star
quoted
x
exact
--- skip-shell dash,bash

=== && || and ! statuses
true && echo a; false && echo b; false || echo c; true || echo d
! true; echo $?; ! false; echo $?
false; echo $?
--- stdout
a
c
1
0
1

=== errexit is suppressed in conditions, before && and ||, and under !
set -e
false && true
! true
if false; then :; fi
while false; do :; done
false || true
echo survived
true && false
echo not reached
--- stdout
survived
--- status 1

=== errexit in pipelines looks at the last command only
set -e
false | true
echo survived
true | false
echo not reached
--- stdout
survived
--- status 1

=== errexit ends a function call and the script
set -e
f() { echo in; false; echo not reached; }
f
echo not reached
--- stdout
in
--- status 1

=== functions of both forms, with arguments, $0 and return
f() { echo "f $# $1 $2"; return 3; }
function g { echo "g $0 $1"; }
f a b; echo $?
g x
h() { echo "h $0"; }; h
--- stdout
f 2 a b
3
g g x
h vell
--- argv0 vell
--- skip-shell dash,bash

=== positional parameters are restored after a call
set -- outer
f() { set -- in1 in2; echo $#; }
f a; echo $# $1
--- stdout
2
1 outer

=== a function keyword function keeps its option changes to itself
function f { set -o noglob; }
g() { set -o noglob; }
f; case $- in *f*) echo on;; *) echo off;; esac
g; case $- in *f*) echo on;; *) echo off;; esac
--- stdout
off
on
--- skip-shell dash,bash

=== a function may redefine itself while it runs
f() { f() { echo second; }; echo first; }
f; f
--- stdout
first
second

=== command skips functions; builtin requires a builtin
echo() { printf 'func\n'; }
echo x
command echo y
builtin echo z
builtin nosuch
--- stdout
func
y
z
--- stderr-re
E: vell: .*builtin: nosuch: not found
--- status 1
--- skip-shell dash,bash

=== not found and not executable
nosuch-cmd; echo $?
./nofile; echo $?
./plain; echo $?
mkdir d; ./d; echo $?
--- file plain 644
echo hi
--- stdout
127
127
126
126
--- stderr-re
W: vell: .*nosuch-cmd: inaccessible or not found
W: vell: .*\./nofile: inaccessible or not found
W: vell: .*\./plain: can't execute: .*
W: vell: .*\./d: can't execute: .*
--- skip-shell dash,bash

=== a script without #! runs under /bin/sh with its path as $0
./s arg
--- file s 755
echo "$0 $1"
--- stdout
./s arg

=== a #! line gives the interpreter and one argument
./s x
--- file s 755
#!/bin/echo a  b
--- stdout
a  b ./s x

=== a #! line longer than what is read is refused, not cut
./s
echo $?
--- file s 755
#!/bin/sh_xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx
--- stdout
126
--- stderr-re
E: vell: .*\./s: #! line too long
--- skip-shell dash,bash

=== files of other systems are named, not run as scripts
./mz; echo $?
./elf; echo $?
./elf64; echo $?
./gz; echo $?
./tiny; echo $?
--- file-esc mz 755
MZ\x90\x00\x03\x00\x00\x00
--- file-esc elf 755
\x7fELF\x01\x01\x01\x00\x00\x00
--- file-esc elf64 755
\x7fELF\x02\x01\x01\x00\x00\xff\xff
--- file-esc gz 755
\x1f\x8b\x08\x00\x00\x00
--- file-nonl tiny 755
:
--- stdout
1
1
1
1
0
--- stderr-re
E: vell: .*\./mz: not executable: magic 4D5A
E: vell: .*\./elf: not executable: 32-bit ELF file
E: vell: .*\./elf64: not executable: 64-bit ELF file
E: vell: .*\./gz: not executable: magic 1F8B
--- skip-shell dash,bash

=== EXECSHELL runs scripts without #!, except in a restricted shell
EXECSHELL=evil s
--- file s 755
echo ran
--- file evil 755
#!/bin/sh
echo hijacked
--- env PATH=.:/usr/bin:/bin
--- stdout
hijacked
--- skip-shell dash,bash

=== a restricted shell ignores EXECSHELL
EXECSHELL=evil s
--- file s 755
echo ran
--- file evil 755
#!/bin/sh
echo hijacked
--- env PATH=.:/usr/bin:/bin
--- argv0 rvell
--- stdout
ran
--- skip-shell dash,bash

=== exec replaces the shell; exec -a sets argument 0
exec sh -c 'echo replaced'; echo not reached
--- stdout
replaced

=== runaway recursion is an error, not a crash
f() { f; }
f
echo "status $?"
--- stdout
status 1
--- stderr-re
E: vell: .*f: recursion too deep
--- skip-shell dash,bash

=== runaway eval recursion is an error of a special builtin, not a crash
e='eval "$e"'
eval "$e"
echo not reached
--- stderr-re
E: vell: .*eval: recursion too deep
--- status 1
--- skip-shell dash,bash

=== runaway dot recursion is an error, not a crash
. ./r
echo "dot $?"
--- file r
. ./r
--- stdout
dot 1
--- stderr-re
E: .*\.: recursion too deep
--- skip-shell dash,bash

=== levels of eval and arithmetic left by an error are counted off again
# More errors than either nesting limit allows levels: a level not given back on the way
# out would end in a false "too deep".
python3 -c '
for i in range(10001):
    print("eval \": $(( (1/0) )) ${x?}\"")
print("eval echo $(( (2 + 3) ))")' >in
"$VELL" -i <in 2>err
grep -e 'too deep' -e 'deeply nested' err || echo none too deep
--- env VELL=@SHELL@
--- timeout 60
--- stdout
5
none too deep
--- skip-shell dash,bash

=== diagnostics in a script name the file and the line of the command
echo one
nosuch
while :; do
    nosuch2
    break
done
f() {
    nosuch3
}
f
echo three
--- mode file
--- stdout
one
three
--- stderr-re
W: \./script\[2\]: nosuch: inaccessible or not found
W: \./script\[4\]: nosuch2: inaccessible or not found
W: \./script\[8\]: nosuch3: inaccessible or not found
--- skip-shell dash,bash

=== time reports real, user and system time; -p is its option, not a command word
time -p sleep 0.1
time -p echo x | cat
time sleep 0.1
time -x
--- stdout
x
--- stderr-re
real +0\.[0-9][0-9]
user +0\.[0-9][0-9]
sys +0\.[0-9][0-9]
real +0\.[0-9][0-9]
user +0\.[0-9][0-9]
sys +0\.[0-9][0-9]
 +0m00\.[0-9][0-9]s real +0m00\.[0-9][0-9]s user +0m00\.[0-9][0-9]s system
E: vell: .*time: unknown option
--- status 1
--- skip-shell dash,bash

=== time of a pipeline counts the processor time of every element it ran
busy='i=0; while [ $i -lt 200000 ]; do i=$((i+1)); done; times'
{ time -p sh -c "$busy >a" | sh -c "$busy >b"; } 2>two
{ time -p eval 'sh -c "$busy >c"; sh -c "$busy >d"'; } 2>seq
# Hundredths of a second: the user time of time's report, or of a process's own report.
hs() { v=${1%s}; v=${v#*m}; f=${v#*.}0; echo $(( ${v%.*} * 100 + 1${f%${f#??}} - 100 )); }
user() { while read -r k v; do [ "$k" = user ] && hs "$v"; done <"$1"; }
own() { read -r u rest <"$1"; hs "$u"; }
[ $(user two) -ge $(( $(own a) + $(own b) - 2 )) ] && echo "both elements count"
[ $(user seq) -ge $(( $(own c) + $(own d) - 2 )) ] && echo "both commands count"
[ $(own a) -gt 0 ] && echo "the work takes time"
--- stdout
both elements count
both commands count
the work takes time
--- skip-shell dash

=== a here-document assigned to a variable keeps its final newline
x=<<EOF
line $v
EOF
printf '[%s]' "$x"; echo
x+=<<\EOF
more $v
EOF
printf '[%s]' "$x"; echo
--- env v=1
--- stdout
[line 1
]
[line 1
more $v
]
--- skip-shell dash,bash

=== a subscripted assignment before a here-document assigns the empty string
f() {
a[1]=<<EOF
body
EOF
}
f; echo "[${a[1]}]"
typeset -f f
--- stdout
[]
f() {
	a[1]= <<EOF 
body
EOF
} 
--- skip-shell dash,bash

=== assignments before a function are visible in it only
x=0
f() { echo "in $x"; }
x=1 f
echo "after $x"
--- stdout
in 1
after 0

=== exec -a names argument 0 of the program
exec -a myname sh -c 'echo $0'
--- stdout
myname
--- skip-shell dash

=== a special builtin error ends a script, but not when run through command
command shift 5
echo "survived $?"
shift 5
echo not reached
--- stdout
survived 1
--- stderr-re
E: vell: .*shift: .*
E: vell: .*shift: .*
--- status 1
--- skip-shell dash,bash

=== a function found along FPATH is loaded from its file; a file that does not define it fails
FPATH=fns
af x; af y
bad; echo $?
--- file fns/af
af() { echo "loaded $1"; }
--- file fns/bad
echo running bad
--- stdout
loaded x
loaded y
running bad
127
--- stderr-re
W: vell: bad: function not defined by fns/bad
--- skip-shell dash,bash

=== return leaves nested loops of a function; break in a function does not leave the caller's loop
f() { for i in 1 2; do while :; do return 4; done; done; echo no; }
f; echo "ret $?"
g() { break; }
for i in 1 2; do g; echo "loop $i"; done
--- stdout
ret 4
loop 1
loop 2
--- stderr-re
W: vell: .*break: can't break
W: vell: .*break: can't break
--- skip-shell dash,bash

=== command makes assignments before a special builtin temporary; builtin skips --
x=1 command eval 'echo "in $x"'; echo "out [$x]"
builtin -- echo dashdash
--- stdout
in 1
out []
dashdash
--- skip-shell dash

=== errexit ends a subshell and then the shell
set -e
(false; echo not here)
echo not reached
--- status 1

=== exec of a missing program ends the shell with 127
exec /nonexistent
echo not reached
--- stderr-re
W: vell: .*/nonexistent: inaccessible or not found
--- status 127
--- skip-shell dash,bash

=== a traced function traces its commands; tracing comes back as it was
f() { echo in; }
typeset -ft f
f
set -x
g() { :; }
g
--- stdout
in
--- stderr
+ echo in
+ g
+ :
--- skip-shell dash,bash

=== a restricted shell runs no command named with a slash, and no command -p
/bin/echo no; echo "st $?"
command -p echo no; echo "st $?"
--- argv0 rvell
--- stdout
st 1
st 1
--- stderr-re
W: rvell: .*/bin/echo: restricted
W: rvell: .*command -p: restricted
--- skip-shell dash,bash

=== a substitution in a later assignment traces on its own line
set -x
a=1 b=$(echo q) c=$(echo r)
a=2 b=$(echo s) :
--- stderr
+ echo q
+ echo r
+ a=1 b=q c=r 
+ echo s
+ a=2 b=s :
--- skip-shell dash,bash

=== case leaves its subject in VEX_MATCH, which the user cannot assign
f() { case inner in i*) echo "$VEX_MATCH";; esac; }
f
echo "[$VEX_MATCH]"
case abc in a*) echo "$VEX_MATCH";; esac
VEX_MATCH=x
echo not reached
--- stdout
inner
[]
abc
--- stderr
E: vell: read-only: VEX_MATCH
--- status 2
--- skip-shell dash,bash

=== a function keyword function scans options afresh and leaves the caller's scan alone
set -- -a x -b
getopts a:b o; echo "$o $OPTARG $OPTIND"
function f { echo "f $OPTIND"; getopts c o -c; echo "f $o $OPTIND"; }
f
echo "out $OPTIND"
getopts a:b o; echo "$o $OPTIND"
--- stdout
a x 3
f 1
f c 2
out 3
b 4
--- skip-shell dash,bash

=== programs get the environment as it is after every kind of change
export A=1; A=2; sh -c 'echo "A=$A"'
typeset +x A; sh -c 'echo "A=${A-unset}"'
typeset -ix N=5; ((N++)); sh -c 'echo "N=$N"'
N=9; sh -c 'echo "N=$N"'; unset N; sh -c 'echo "N=${N-unset}"'
f() { typeset -x L=3; sh -c 'echo "L=$L"'; L=4; sh -c 'echo "L=$L"'; }
f; sh -c 'echo "L=${L-unset}"'
B=7 sh -c 'echo "B=$B"'; sh -c 'echo "B=${B-unset}"'
set -a; q=1; read r <<EOT
x
EOT
sh -c 'echo "q=$q r=$r"'
--- stdout
A=2
A=unset
N=6
N=9
N=unset
L=3
L=4
L=unset
B=7
B=unset
q=1 r=x
--- skip-shell dash

=== programs start with the shell's trapped signals at their defaults and ignored ones ignored
trap 'echo caught' USR1
sh -c 'kill -USR1 $$; echo not reached'; echo "status $?"
trap '' USR2
sh -c 'kill -USR2 $$; echo still here'
--- stdout
status 138
still here
--- stderr
User defined signal 1 
--- skip-shell dash,bash

=== a pipeline element runs a function, a builtin or a program as a command would
cat() { echo "fn cat"; }
echo x | cat | tr a-z A-Z
echo y | command cat | tr a-z A-Z
unset -f cat
echo z | builtin pwd | tr / _ | sed 's/.*_/dir /'
c=tr; echo lower | $c a-z A-Z | cat
echo a | cat >f | cat; cat f
echo b | nosuch | cat; echo "st $?"
echo c | X=env sh -c 'echo $X' | cat
alias up='tr a-z A-Z'
echo w | up | cat
f() { tr a-z A-Z; }; echo g | f | cat
printf() { echo "fn printf"; }; true | printf x | cat
--- stdout-re
FN CAT
Y
dir .*
LOWER
a
st 0
env
W
G
fn printf
--- stderr
W: vell: nosuch: inaccessible or not found
--- skip-shell dash,bash

alias, unalias, whence, command -v/-V, cd, pwd, realpath, rename, umask, getopts, kill, times.

=== alias definitions, listing and errors
alias ll='ls -l' q="it's"
alias ll q
alias nope; echo $?
alias 'a b=x'; echo $?
alias -- -x=y; echo $?
alias + | grep -x ll
alias -p ll
unalias ll; echo $?
unalias ll; echo $?
alias ll; echo $?
--- stdout
ll='ls -l'
q='it'\''s'
nope alias not found
1
1
1
ll
alias ll='ls -l'
0
1
ll alias not found
1
--- stderr-re
.*alias: a b: invalid alias name
.*alias: -x: invalid alias name
--- differs dash,bash stdout stderr: alias listings and messages have their own form here

=== aliases take effect on the next line and listings read back
alias say='echo said'
say it
eval "$(alias say)"; alias say
unalias -a; alias | wc -l
--- stdout
said it
say='echo said'
0
--- differs bash stdout stderr: bash expands no aliases in a script without expand_aliases

=== alias -d lists the homes that tilde expansion found; they can be set and forgotten
: ~root ~nosuchuser
alias -d; alias -d +
unalias -d root; alias -d; echo "status $?"
alias -d web=/srv/www; echo ~web/x
--- stdout
root=/root
root
status 0
/srv/www/x
--- skip-shell dash,bash

=== tracked aliases and -r
alias -t sh; alias -t | grep '^sh='
alias -r; echo $?
alias -rt; alias -t | wc -l
--- stdout-re
sh=/.*/sh
alias: -r flag can only be used with -t and without arguments
1
0
--- skip-shell dash,bash

=== whence and command -v/-V
alias ll='ls -l'
f() { :; }
whence sh | grep -c /
whence -v echo
whence -v set
command -v ll
whence ll
whence -v ll
whence -v f
whence -v if
command -v f
whence nosuch; echo $?
whence -v nosuch; echo $?
whence nosuch echo; echo $?
whence -p echo | grep -c /
--- stdout
1
echo is a shell builtin
set is a special shell builtin
alias ll='ls -l'
'ls -l'
ll is an alias for 'ls -l'
f is a function
if is a reserved word
f
1
nosuch not found
1
1
1
--- skip-shell dash,bash

=== cd with CDPATH, -, two arguments and errors
mkdir -p cdp/d x/a/y x/b/y
here=$PWD
out=$here/out
show() { sed "s|$here||" "$out"; echo "${PWD#$here}"; }
CDPATH=$here/cdp cd d > "$out"; show
cd "$here/x/a/y" > "$out"; cd /a/ /b/ > "$out"; show
cd - > "$out"; show; echo "${OLDPWD#$here}"
cd /nonexistent; echo $?
cd a b c; echo $?
cd @Q @R; echo $?  # text no temporary directory name holds
(unset HOME; cd; echo $?)
(unset OLDPWD; cd -; echo $?)
cd "$here"; cd ./x//a/../b/./y > "$out"; show
--- stdout
/cdp/d
/cdp/d
/x/b/y
/x/b/y
/x/a/y
/x/a/y
/x/b/y
2
2
2
2
2
/x/b/y
--- stderr-re
.*cd: /nonexistent: No such file or directory
.*cd: too many arguments
.*cd: bad substitution
.*cd: no home directory \(HOME not set\)
.*cd: no OLDPWD
--- differs dash,bash stdout stderr: cd with two operands substitutes in the directory here

=== cd falls back to the operand itself when no CDPATH entry names it
mkdir -p t/sub
here=$PWD
cd t; CDPATH=/nonexistent; cd sub; echo "$? ${PWD#$here}"
cd ..; cd nosuch || echo failed
CDPATH=/; cd tmp; echo "$PWD"
--- stdout
0 /t/sub
failed
/tmp
/tmp
--- stderr-re
.*cd: nosuch: .*
--- skip-shell dash

=== cd simplifies the new directory name
mkdir -p p/q
here=$PWD
for d in //tmp ///tmp/.// /../.. "$here/p/q/../../p/./q/.." ; do
    cd "$d"; echo "${PWD#$here}"
done
--- stdout
//tmp
/tmp
/
/p

=== cd and pwd through a symbolic link, logical and physical
mkdir -p real/sub; ln -s real/sub link
here=$(pwd -P)
cd link; echo "${PWD#$here}"; pwd -P | sed "s|$here||"
cd ..; echo "${PWD#$here}"
cd -P link; echo "${PWD#$here}"
cd ..; echo "${PWD#$here}"
cd "$here"; cd -P link/..; echo "${PWD#$here}"; [ "$PWD" = "$(/bin/pwd)" ] && echo same
pwd extra; echo $?
--- stdout
/link
/real/sub

/real/sub
/real
/real
same
1
--- stderr-re
.*pwd: too many arguments
--- differs dash,bash stdout stderr: pwd refuses operands here; theirs ignore them

=== realpath and rename
mkdir -p a/b; ln -s a/b l; ln -s loop1 loop2; ln -s loop2 loop1
realpath l/../c | sed "s|$(pwd -P)||"
realpath //tmp/../y
realpath nosuch/x; echo $?
realpath loop1; echo $?
realpath; echo $?
echo data > f; rename f g; cat g
rename nosuch other; echo $?
--- stdout
/a/c
//y
2
40
1
data
2
--- stderr-re
.*realpath: nosuch/x: No such file or directory
.*realpath: loop1: .*
.*realpath: syntax error
.*rename: failed: No such file or directory
--- skip-shell dash,bash

=== umask in octal and symbolic form
umask 022; umask; umask -S
umask g-w,o=; umask
umask a=rx,u+w; umask -S
umask o+u; umask -S
umask 08; echo $?
umask u+q; echo $?
umask 1234567; echo $?; umask
--- stdout
022
u=rwx,g=rx,o=rx
027
u=rwx,g=rx,o=rx
u=rwx,g=rx,o=rwx
1
1
0
0567
--- stderr-re
.*umask: bad number: 08
.*umask: u\+q: bad mask
--- differs dash,bash stdout stderr: umask prints three digits and reads its own mask forms here

=== getopts walks options, arguments and errors
while getopts ab: o -a -b x -c rest; do echo "$o ${OPTARG-unset}"; done
echo "end $o $OPTIND"
OPTIND=1
while getopts :ab: o -q -b; do echo "$o $OPTARG"; done
OPTIND=1; getopts a o +a; echo "$o"
OPTIND=1; set -- -ab; getopts ab o; echo "$o"; getopts ab o; echo "$o"; getopts ab o; echo "$? $o"
getopts; echo $?
getopts a 1x; echo $?
--- stdout
a unset
b x
? unset
end ? 5
? q
: b
+a
a
b
1 ?
1
1
--- stderr-re
.*-c: unknown option
.*getopts: options: missing argument
.*getopts: 1x: not an identifier
--- differs dash,bash stdout stderr: getopts takes +a and has its own messages and statuses here

=== kill: names, numbers and errors
kill -l 130; kill -l 300; kill -l 9
kill abc; echo $?
kill -NOSUCH 1; echo $?
kill -s nosuch 1; echo $?
kill; echo $?
kill -l -s INT; echo $?
sleep 5 & kill -s KILL $!; wait $!; echo $?
sleep 5 & kill -9 $!; wait $!; echo $?
sleep 5 & kill -KILL -- $!; wait $!; echo $?
kill -l | grep -c 'HUP Hangup'
--- stdout
INT
300
KILL
1
1
1
1
1
137
137
137
1
--- stderr-re
.*kill: arguments must be jobs or process IDs
.*kill: NOSUCH: bad signal
.*kill: nosuch: bad signal
usage:	kill .*
	kill -l .*
usage:	kill .*
	kill -l .*
Killed.*
Killed.*
Killed.*
--- differs dash,bash: kill has its own listing, messages and statuses here

=== times prints two lines
times
--- stdout-re
\d+m\d\d\.\d\ds \d+m\d\d\.\d\ds
\d+m\d\d\.\d\ds \d+m\d\d\.\d\ds
--- differs dash,bash stdout: times prints two decimals here

=== the preset tracked aliases are looked up when first run, not at start-up
alias -t | grep -c '^cat='
cat </dev/null
alias -t | grep -c '^cat='
--- stdout
0
1
--- skip-shell dash,bash

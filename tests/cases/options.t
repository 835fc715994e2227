Shell options: set and its listings, $-, option errors, and the invocation options.

=== $- shows the letters in table order
set -x -u -f -e 2>/dev/null; set +x 2>/dev/null; echo $-
--- stdout
efuhc
--- skip-shell dash,bash

=== set +o names what differs from the start-up state
set +o
set -o vi -e
set +o
--- stdout
set -o .reset -o braceexpand
set -o .reset -o braceexpand +o emacs -o errexit -o vi
--- skip-shell dash,bash

=== set +o output restores the options it was taken from
saved=$(set +o)
set -o vi -o posix -efu
eval "$saved"
set +o
echo $-
--- stdout
set -o .reset -o braceexpand
hc
--- skip-shell dash,bash

=== set -o posix turns braceexpand off and set +o posix leaves it off
set -o posix; set +o posix; set +o
set -o braceexpand; set +o
--- stdout
set -o .reset
set -o .reset -o braceexpand
--- skip-shell dash,bash

=== set -o lists every option with its state
set -o errexit
set -o
--- stdout
Current option settings
allexport      off  interactive    off  nolog          off  stdin          off
asis           off  keyword        off  notify         off  trackall       on
bgnice         off  login          off  nounset        off  utf8-mode      off
braceexpand    on   markdirs       off  physical       off  verbose        off
emacs          on   monitor        off  pipefail       off  vi             off
errexit        on   noclobber      off  posix          off  vi-esccomplete off
gmacs          off  noexec         off  privileged     off  vi-tabcomplete on
ignoreeof      off  noglob         off  restricted     off  viraw          off
inherit-xtrace on   nohup          on   sh             off  xtrace         off
--- skip-shell dash,bash

=== unknown options are errors of the special builtin set
set -o nosuch; echo not reached
--- stderr
E: vell: set: nosuch: unknown option
--- status 1
--- skip-shell dash,bash

=== an unknown option letter
set -z; echo not reached
--- stderr
E: vell: set: -z: unknown option
--- status 1
--- skip-shell dash,bash

=== interactive can only be given on the command line
set -o interactive
--- stderr
E: vell: set: interactive: unknown option
--- status 1
--- skip-shell dash,bash

=== through command an option error does not end the script
command set -o nosuch; echo "status $?"
--- stdout
status 2
--- stderr
E: vell: set: nosuch: unknown option
--- skip-shell dash,bash

=== under the sh option set returns the status of its command substitution
set +u $(exit 3); echo $?; set -o sh; set +u $(exit 3); echo $?; set -o posix; set +u $(exit 4); echo $?
--- stdout
0
3
0
--- skip-shell dash,bash

=== set without arguments lists every variable as an assignment that reads back
x='a b' q="it's" nl=$'1\n2' empty=; readonly ro=1
set | grep -E '^(x|q|nl|empty|ro)='
set >saved
unset x q nl empty
. ./saved
printf '<%s>' "$x" "$q" "$nl" "$empty"; echo
--- stdout
empty=''
nl=$'1\n2'
q='it'\''s'
x='a b'
<a b><it's><1
2><>
--- skip-shell dash,bash

=== set lists arrays as their element assignments and skips names without values
a=(1 'p q'); a[7]=z; typeset -i n=3; typeset -x unsetx; typeset -n r=x
set | grep -E '^(a|n|unsetx|r)[=[]'
--- stdout
a[0]=1
a[1]='p q'
a[7]=z
n=3
--- skip-shell dash,bash

=== set -o .reset takes back every change
set -o vi -o noglob -o nounset; set -o .reset; set +o; echo $-
--- stdout
set -o .reset
hc
--- skip-shell dash,bash

=== set -s sorts the new positional parameters
set -s c b a B; echo "$@"; echo $-
--- stdout
B a b c
hc
--- skip-shell dash,bash

=== set -- without arguments clears the positional parameters
set a b c; echo $#; set --; echo $#
--- stdout
3
0

=== a lone - ends the options and is not a parameter
set a b; set - x; echo "$# $1"; set -; echo "$# $1"
--- stdout
1 x
1 x

=== set - turns tracing off
set -x; set -; echo done
--- stdout
done
--- stderr
+ set -
--- skip-shell dash,bash

=== the trace stays on the standard error it was turned on with
set -x; echo hi 2>/dev/null; set +x
--- stdout
hi
--- stderr
+ 2>/dev/null
+ echo hi
+ set +x
--- skip-shell dash,bash

=== set -A replaces an array and set +A overwrites its first elements
set -A arr x y w; set -A arr a b; echo "${arr[*]}"; set +A arr z; echo "${arr[*]}"
--- stdout
a b
z b
--- skip-shell dash,bash

=== set -A wants a variable name
set -A 1x a b; echo not reached
--- stderr
E: vell: set: 1x: not an identifier
--- status 1
--- skip-shell dash,bash

=== an unknown invocation option
--- mode args
--- args -z
--- stderr
E: vell: -z: unknown option
--- status 1
--- skip-shell dash,bash

=== -o on the command line wants a name
--- mode args
--- args -o
--- stderr
E: vell: -o: requires an argument
--- status 1
--- skip-shell dash,bash

=== options from the command line, by letter and by name
--- mode args
--- args -e -o vi -c 'echo $-; set +o'
--- stdout
ehc
set -o .reset -o braceexpand -o errexit
--- skip-shell dash,bash

=== -T - starts a shell on /dev/null without a warning
"$VELL" -T '!-' -c 'echo ok >out; echo lost'; echo "status $?"; cat out
--- env VELL=@SHELL@
--- stdout
status 0
ok
--- skip-shell dash,bash

=== -T takes the terminal name whole
long=/dev$(printf '%0100d' 0 | tr 0 /)tty; "$VELL" -T "${long}zz" -c 'echo not reached'
echo "status $?"
--- env VELL=@SHELL@
--- stdout
status 1
--- stderr-re
E: .*vell: chvt: /dev/+ttyzz: No such file or directory
--- skip-shell dash,bash

=== -T with a name longer than any path is the system's error
"$VELL" -T "$(printf '%05000d' 0)" -c 'echo not reached'; echo "status $?"
--- env VELL=@SHELL@
--- stdout
status 1
--- stderr-re
E: .*vell: chvt: 0{5000}: File name too long
--- skip-shell dash,bash

=== -T names a character device
"$VELL" -T /etc/passwd -c 'echo not reached'; echo "status $?"
--- env VELL=@SHELL@
--- stdout
status 1
--- stderr-re
E: .*vell: chvt: /etc/passwd: Inappropriate ioctl for device
--- skip-shell dash,bash

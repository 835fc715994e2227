Function calls: return ends the function from any depth of lists, conditionals and loops,
keeps its status, and leaves errexit and the ERR trap to the caller.

=== return through the compound commands of the body
f1() { if true; then return 3; fi; echo no; }; f1; echo "if $?"
f2() { while :; do for i in 1 2; do case $i in 2) return 4;; esac; done; done; echo no; }; f2; echo "loops $?"
f3() { false || return 5; echo no; }; f3; echo "or $?"
f4() { true && return 6; echo no; }; f4; echo "and $?"
f5() { ! return 7; echo no; }; f5; echo "not $?"
f6() { { return 8; } >/dev/null; echo no; }; f6; echo "group $?"
f7() { until return 9; do echo no; done; echo no; }; f7; echo "until $?"
f8() { if return 10; then echo no; else echo no; fi; echo no; }; f8; echo "cond $?"
f9() { (return 11); echo "subshell $?"; echo x | return 12; echo "pipe $?"; }; f9
f10() { eval 'return 13'; echo no; }; f10; echo "eval $?"
f11() { command return 14; echo no; }; f11; echo "command $?"
f12() { x=$(return 15; echo no); echo "subst $? [$x]"; return 300; }; f12; echo "wrapped $?"
f13() { false; return; }; f13; echo "plain $?"
f14() { y=1 return 5; }; f14; echo "assign $? $y"
--- stdout
if 3
loops 4
or 5
and 6
not 7
group 8
until 9
cond 10
subshell 11
pipe 12
eval 13
command 14
subst 15 []
wrapped 44
plain 1
assign 5 1
--- skip-shell dash,bash

=== a failing return is the caller's failure, not the body's
set -e
f() { return 1; }
f || echo "caught $?"
trap 'echo "ERR $?"' ERR
g() { return 2; }
g
echo "after g"
set +e
h() { k() { return 3; }; k; echo "k $?"; return 0; }; h; echo "h $?"
--- stdout
caught 1
ERR 2
--- status 2
--- skip-shell dash

=== a return in a trap or a sourced file inside a function
trap 'h; echo "in trap $?"' USR1
h() { return 7; }
f() { kill -USR1 $$; return 9; echo no; }; f; echo "f $?"
g() { trap 'return 21' USR2; kill -USR2 $$; echo no; }; g; echo "g $?"
printf 'return 25\necho no\n' >inc
d() { . ./inc; echo "dot $?"; return 26; }; d; echo "d $?"
--- stdout
in trap 7
f 9
g 21
dot 25
d 26
--- skip-shell dash

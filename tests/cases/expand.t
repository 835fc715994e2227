Word expansion: field splitting, "$@" and $*, quoting, tilde-prefixes, assignment rules.
Each `show` line prints the number of fields, then every field in angle brackets.

=== IFS field splitting
show() { printf '%d' $#; for a; do printf '<%s>' "$a"; done; echo; }
x='  a  b  '; show $x
IFS=:; x=':a::b:'; show $x
IFS=' :'; x='a : b'; show $x
x='a :: b'; show $x
x=' :a'; show $x
x=' a :'; show $x
IFS=x; show axb
v=axb; show $v
IFS=:; v=a:b; show pre$v:post
IFS=' :'; v=' :b'; show "q"$v $v
--- stdout
2<a><b>
4<><a><><b>
2<a><b>
3<a><><b>
2<><a>
1<a>
1<axb>
2<a><b>
2<prea><b:post>
4<q><b><><b>

=== default IFS splits at space, tab and newline; empty IFS never splits
show() { printf '%d' $#; for a; do printf '<%s>' "$a"; done; echo; }
x='a	b
c d'
show $x
IFS=; show $x
--- stdout
4<a><b><c><d>
1<a	b
c d>

=== an empty expansion at the start of a field before a delimiter
show() { printf '%d' $#; for a; do printf '<%s>' "$a"; done; echo; }
IFS=:; e=; v=:b
show $e$v
show "$e"$v
--- stdout
2<><b>
2<><b>

=== "$@" and $* with and without positional parameters
show() { printf '%d' $#; for a; do printf '<%s>' "$a"; done; echo; }
set -- a '' b
show "$@"
show $@
show "$*"
show x"$@"y
set --
show "$@"
show "$@"x
show ""$@
show "$*"
show $*
--- stdout
3<a><><b>
2<a><b>
1<a  b>
3<xa><><by>
0
1<x>
1<>
1<>
0

=== unquoted $@ and $* split like their elements joined by the first IFS character
show() { printf '%d' $#; for a; do printf '<%s>' "$a"; done; echo; }
IFS=:
set -- :a; show $@; show $*
set -- ::; show $@
set -- x :a; show $@
IFS=' :'
set -- ' aa' : ' a'; show $*
set -- 'a b' ' :c'; show $@
--- stdout
2<><a>
2<><a>
2<><>
3<x><><a>
2<aa><a>
3<a><b><c>
--- skip-shell dash

=== empty IFS joins quoted $* with nothing and keeps elements of unquoted $*
show() { printf '%d' $#; for a; do printf '<%s>' "$a"; done; echo; }
IFS=
set -- 'a b' c
show $*
show "$*"
show $@
set -- a '' b
show "$@"
show $*
--- stdout
2<a b><c>
1<a bc>
2<a b><c>
3<a><><b>
2<a><b>

=== the first IFS character joins "$*"; assignments join "$@" with spaces
show() { printf '%d' $#; for a; do printf '<%s>' "$a"; done; echo; }
set -- a b c
IFS=:
x="$*"; show "$x"
x="$@"; show "$x"
y=$*; show "$y"
IFS=:; show "$@"
--- stdout
1<a:b:c>
1<a b c>
1<a:b:c>
3<a><b><c>
--- skip-shell dash

=== quoting stops splitting and keeps empty words
show() { printf '%d' $#; for a; do printf '<%s>' "$a"; done; echo; }
x='a b'; e=
show "$x" '' "" $e "$e" \  a\ b 'c'd"e"
--- stdout
7<a b><><><>< ><a b><cde>

=== default and alternative values
show() { printf '%d' $#; for a; do printf '<%s>' "$a"; done; echo; }
e=; s=set
show ${u-d} ${e-d} ${e:-d} ${s:-d} "${u-a b}" ${u-a b}
show ${u+a} ${e+a} ${e:+a} ${s:+a b} "${u+x}"
show ${#s} ${#u} ${#}
--- stdout
6<d><d><set><a b><a><b>
4<a><a><b><>
3<3><0><0>

=== nounset makes an unset parameter an error, but not its alternative
set -u
echo ${x-d} ${x+a}
echo $x
echo not reached
--- stdout
d
--- stderr-re
E: vell: .*x: parameter not set
--- status 1
--- skip-shell dash,bash

=== tilde-prefixes where they are allowed
HOME=/h
echo ~ ~/x ~"x" \~ x~ "~"
a=b:~/c:~; echo $a
echo x=~/a y=~:~
--- stdout
/h /h/x ~x ~ x~ ~
b:/h/c:/h
x=/h/a y=~:~
--- skip-shell dash,bash

=== tilde-prefixes give the home directory in simplified form
HOME=/a//b/./c/../d; echo ~
HOME=//x/../y/; echo ~/z
HOME=; echo ~
--- stdout
/a/b/d
//y/z
~
--- skip-shell dash,bash

=== tilde after = only outside posix mode; unknown users stay as written
HOME=/h
set -o posix
echo x=~/a
echo ~nosuchuser/x
--- stdout
x=~/a
~nosuchuser/x
--- skip-shell dash,bash

=== a declaration utility expands assignment-shaped arguments as assignments
HOME=/h
x='a  b'
export v=$x w=~/d
printf '<%s>' "$v" "$w"; echo
--- stdout
<a  b></h/d>

=== literal text is never split; substitution results are
IFS=x
echo axb
v=axb
echo $v
--- stdout
axb
a b

=== words of characters that only mark or only matter to a tilde reach commands unchanged
IFS='-:=!],.@'
printf '<%s>' a-b x!y ]z a:b c=d a,b.c@d -- ! ] - : = é; echo
x=a-b:c
printf '<%s>' $x; echo
--- file a-b
--- file a
--- stdout
<a-b><x!y><]z><a:b><c=d><a,b.c@d><--><!><]><-><:><=><é>
<a><b><c>

=== a substitution alone or after plain text is its value whole where nothing splits or globs it, evaluated once
x='a  *  b' IFS=' *' e=
v=$x
w="$x"
case $x in 'a  *  b') echo case;; esac
i=0 j=$((i += 1)) k="$((i += 1))"
printf '<%s>' "$v" "$w" "${x}" "$#" "$i" "$j" "$k"; echo
printf '<%s>' pre-"$x" pre-$x "$e" pre"$e" $e; echo
set -- p q
printf '<%s>' "$1" "$2" $# n=$#; echo
--- file f
--- stdout
case
<a  *  b><a  *  b><a  *  b><0><2><1><2>
<pre-a  *  b><pre-a><b><><pre>
<p><q><2><n=2>

=== under nounset a lone unset parameter is an error wherever it stands
set -u
for form in 'v=$x' 'v="$x"' 'echo "$x"' 'case $x in *) ;; esac' ': "${x}"'; do
    (eval "$form"; echo "not reached: $form") 2>/dev/null || echo "error: $form"
done
--- stdout
error: v=$x
error: v="$x"
error: echo "$x"
error: case $x in *) ;; esac
error: : "${x}"

=== a 0x07 byte in a value survives expansion
x=$'a\ab'
printf '%s|%s\n' "$x" $x | od -An -c | tr -s ' '
--- stdout
 a \a b | a \a b \n
--- skip-shell dash

=== arithmetic substitution is split like any other result
IFS=0
show() { printf '%d' $#; for a; do printf '<%s>' "$a"; done; echo; }
i=5
show $((i * 21)) "$((i * 20))" $((-7 / 2))
--- stdout
4<1><5><100><-3>

=== a trim inside a word splits with the rest of the word
x='a b:c'
show() { printf '%d' $#; for a; do printf '<%s>' "$a"; done; echo; }
show ${x%:c}x "${x#a }"
--- stdout
3<a><bx><b:c>

=== arrays: elements, whole arrays as lists, their number and their indices
show() { printf '%d' $#; for a; do printf '<%s>' "$a"; done; echo; }
a[3]=x a[7]=y
show ${!a[@]} ${#a[@]} ${a[7]} "${a[1]}"
b[0]='p q' b[1]=r
show "${b[@]}"
show "${b[*]}" ${b[*]}
show "${u[@]}" ${u[@]-def}
--- stdout
5<3><7><2><y><>
2<p q><r>
4<p q r><p><q><r>
1<def>
--- skip-shell dash

=== brace expansion
echo {a,b}{1,2} {a} {a,b a{,b} {a,{b,c}} "{a,b}" \{a,b}
echo x{a,b}y{c,d}z
--- stdout
a1 a2 b1 b2 {a} {a,b a ab a b c {a,b} {a,b}
xaycz xaydz xbycz xbydz
--- skip-shell dash

=== noglob also stops brace expansion
set -f
echo {a,b} *
--- stdout
{a,b} *
--- skip-shell dash,bash

=== file-name generation sorts, skips dot files unless asked, and keeps unmatched patterns
echo *
echo .*
echo */
echo d*/x* nomatch* 'a*' [ab]
set -o markdirs
echo d*
--- file b
--- file a
--- file .h
--- file dir/xy
--- stdout
a b dir
.h
dir/
dir/xy nomatch* a* a b
dir/
--- skip-shell dash,bash

=== quotes and substitutions inside operands keep their own splitting rules
show() { printf '%d' $#; for a; do printf '<%s>' "$a"; done; echo; }
x="1 2"; e=
show ${u-"a b"} ${u-'c d'} ${u-$x} "${u-$x}" ${u:-"$x"}
show ${x:+"$x"} ${x+$x}
show ${e:-} "${e:-}" ${e:-""}
--- stdout
6<a b><c d><1><2><1 2><1 2>
3<1 2><1><2>
2<><>

=== assignment and error operators
echo ${v=assigned} $v "${w:=two words}" "$w"
echo ${z:?custom message}
echo not reached
--- stdout
assigned assigned two words two words
--- stderr-re
E: vell: .*z: custom message
--- status 1
--- skip-shell dash,bash

=== here-document bodies join $@ and $* with the first IFS character, or a space
set -- a b
IFS=:
cat <<EOF
$@|$*|"$@"
EOF
IFS=
cat <<EOF
$@|$*
EOF
x='a  b'
cat <<< $x
--- stdout
a:b|a:b|"a:b"
a b|a b
a  b
--- skip-shell dash,bash

=== an operand that assigns the parameter does not change the value being trimmed or replaced
x=abcdef
echo ${x#${ x=zzzzzzzzzzzzzzzzzzzzzzzzzzzz;}a} $x
x=abcdef
echo ${x/a/${ x=zzzzzzzzzzzzzzzzzzzzzzzzzzzz;}q} ${#x}
x=abcdef
echo ${x:${ x=zzzzzzzzzzzzzzzzzzzzzzzzzzzz;}1:2} ${#x}
set -- abcdef
echo ${1%%${ set -- zzzzzzzzzzzzzzzzzzzzzz;}f} $1
--- stdout
bcdef zzzzzzzzzzzzzzzzzzzzzzzzzzzz
qbcdef 28
bc 28
abcde zzzzzzzzzzzzzzzzzzzzzz
--- skip-shell dash,bash

=== home directories of users come from the user database, whichever source holds them
for u in root daemon nobody; do
    eval "h=~$u"
    [ "$h" = "$(getent passwd $u | cut -d: -f6)" ] && echo same
done
echo ~0 ~nosuch-user/x ~-x
--- stdout
same
same
same
~0 ~nosuch-user/x ~-x
--- differs bash stdout: bash reads ~0 as the directory stack

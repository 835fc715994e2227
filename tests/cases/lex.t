Lexing through the whole shell: quoting, substitutions, here-documents, aliases, errors.

=== comments and words
echo a#b #c
echo 'x'#y "#"z
--- stdout
a#b
x#y #z

=== backslash-newline joins lines outside single quotes
echo a\
b 'c\
d'
--- stdout
ab c\
d

=== dollar at the end of double quotes and before nothing
echo "$" "a$" $ x$
--- stdout
$ a$ $ x$

=== positional parameters take one digit
set -- a b c d e f g h i j
echo $10 ${10}
--- stdout
a0 j

=== dollar-single-quote escapes
printf '%s|' $'a\tb' $'a\0b' $'\x41\u00e9' $'it\'s'
echo
--- stdout
a	b|a|Aé|it's|
--- skip-shell dash
--- differs bash stdout: \u writes UTF-8 here whatever the locale

=== dollar-single-quote decodes octal, hexadecimal and control escapes C-style
printf '%s' $'\101\7\18\0101\cA\ca\c?\x41g\x7e' | od -An -c
print -r -- $'\101' "$(print '\0101\cA')"
printf '%s|' $'a\c' $'b\c'c; echo
--- stdout
   A  \a 001   8  \b   1 001 001 177   A   g   ~
A AA
a\c|b\cc|
--- skip-shell dash,bash

=== command substitution forms
echo $(echo a) "$(echo "b c")" `echo d` "`echo \"e\"`" $( (echo f) ) $((echo g) )
--- stdout
a b c d e f g
--- differs dash: dash reads $(( followed by a subshell as arithmetic

=== arithmetic substitution
echo $((1+2)) $(( (3) * 2 )) $((1+$((2*3))))
--- stdout
3 6 7

=== double parentheses re-read as nested subshells
((echo a) || echo b)
(( 1 + 1 == 2 )) && echo yes
--- stdout
a
yes
--- skip-shell dash

=== function substitutions
x=${ echo out; }
y=${|REPLY=val;}
echo "$x" "$y"
--- stdout
out val
--- skip-shell dash,bash

=== redirection operators
echo a >f; echo b >>f; cat <f
echo c 2>&1 >g; cat g
echo 12>h; cat h
exec 3<>f; read -r l <&3; echo "$l"
cat <<<here
--- stdout
a
b
c
12
a
here
--- skip-shell dash
--- differs bash stdout: bash reads 12> as descriptor 12; here a descriptor is one digit

=== both outputs
{ echo out; echo err >&2; } &>f
cat f
--- stdout
out
err
--- skip-shell dash

=== here-documents in queue order, with tab stripping and quoted delimiters
x=v
cat <<A; cat <<-'B'
$x \$x
A
		$x
	B
echo after
--- stdout
v $x
$x
after

=== here-document ended by the closing parenthesis of a substitution
x=$(cat <<E
inside
E)
echo "$x"
--- stdout
inside
--- differs dash,bash: the closing parenthesis of a substitution ends a here-document here

=== quoted here-document body keeps backslash-newline
cat <<'E'
a\
b
E
cat <<E
c\
d
E
--- stdout
a\
b
cd

=== aliases expand once and chain after a trailing blank
alias say='echo said' self='self=1; echo $self' sp='echo ' w=word
say hi
self
sp w
--- stdout
said hi
1
word
--- differs bash: bash expands no aliases in a script without expand_aliases

=== alias in a function definition name is not expanded
alias f='echo no'
f() { echo yes; }
\f
f
--- stdout
yes
no
--- skip-shell dash,bash

=== reserved words only where a command starts
echo if then fi
if true; then echo in; fi
--- stdout
if then fi
in

=== array subscript in assignment and an unclosed one
a[1+1]=x; echo ${a[2]}
echo b[c
--- stdout
x
b[c
--- skip-shell dash

=== unclosed quote
echo 'abc
--- stderr-re
E: vell: .*no closing quote
--- status 1
--- differs dash,bash stderr status: the message is our own; syntax errors exit 1 here

=== unclosed here-document
cat <<E
abc
--- stderr-re
E: vell: .*here document 'E' unclosed
--- status 1
--- differs dash,bash: an unclosed here-document is an error here

=== missing bracket in a parameter subscript
echo ${a[1}
--- stderr-re
E: vell: .*missing \]
--- status 1
--- differs dash,bash stderr status: the message is our own; syntax errors exit 1 here

=== too many here-documents on one line
cat <<a <<b <<c <<d <<e <<f <<g <<h <<i <<j <<k
--- stderr-re
E: vell: .*too many <<s
--- status 1
--- differs dash,bash: the number of here-documents on a line is bounded here

=== script errors name the file and line
echo ok
echo "open
--- mode file
--- stdout
ok
--- stderr-re
E: (vell: )?\./script\[2\]: no closing quote
--- status 1
--- differs dash,bash stderr status: the message is our own; syntax errors exit 1 here

=== a NUL byte in a script line is dropped
printf 'echo a\0b\n' >s
"$SH" s
--- env SH=@SHELL@
--- stdout
ab
--- differs bash: bash refuses a script with a NUL byte

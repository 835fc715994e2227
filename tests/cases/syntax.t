Syntax errors: the messages, the token they name and the line they report.

A syntax error in a script ends the shell with status 1 before the command that holds it
runs; commands before it have run.

=== an empty then-list names the separator
if true; then; fi
--- stderr
E: vell: syntax error: unexpected ';'
--- status 1
--- skip-shell bash,dash

=== an else-list must not be empty
if true; then :; else fi
--- stderr
E: vell: syntax error: unexpected 'fi'
--- status 1
--- skip-shell bash,dash

=== fi without then
if true; fi
--- stderr
E: vell: syntax error: unexpected 'fi'
--- status 1
--- skip-shell bash,dash

=== a stray closing word
echo a; done
--- stderr
E: vell: syntax error: unexpected 'done'
--- status 1
--- skip-shell bash,dash

=== a closing parenthesis alone
echo )
--- stderr
E: vell: syntax error: unexpected ')'
--- status 1
--- skip-shell bash,dash

=== a pipeline cannot start with |
| echo
--- stderr
E: vell: syntax error: unexpected '|'
--- status 1
--- skip-shell bash,dash

=== && needs a right-hand pipeline
true &&
--- stderr
E: vell: syntax error: unexpected EOF
--- status 1
--- skip-shell bash,dash

=== | needs a right-hand command
echo a | ;
--- stderr
E: vell: syntax error: unexpected ';'
--- status 1
--- skip-shell bash,dash

=== ! needs a pipeline
! ;
--- stderr
E: vell: syntax error: unexpected ';'
--- status 1
--- skip-shell bash,dash

=== a redirection needs a target
echo >;
--- stderr
E: vell: syntax error: unexpected ';'
--- status 1
--- skip-shell bash,dash

=== a redirection at the end of the input
cat <
--- stderr
E: vell: syntax error: unexpected EOF
--- status 1
--- skip-shell bash,dash

=== a missing target names the newline
echo start
cat <
echo never
--- mode file
--- stdout
start
--- stderr
E: ./script[2]: syntax error: unexpected 'newline'
--- status 1
--- skip-shell bash,dash

=== for needs an identifier
for 1 in a; do :; done
--- stderr
E: vell: for: bad identifier
--- status 1
--- skip-shell bash,dash

=== select needs an identifier
select a-b in x; do :; done
--- stderr
E: vell: select: bad identifier
--- status 1
--- skip-shell bash,dash

=== for with a bad word list end
for i in a b ) do :; done
--- stderr
E: vell: syntax error: unexpected ')'
--- status 1
--- skip-shell bash,dash

=== do-group must start with do or {
while :; echo; done
--- stderr
E: vell: syntax error: unexpected 'done'
--- status 1
--- skip-shell bash,dash

=== case needs in or {
case x of a) ;; esac
--- stderr
E: vell: syntax error: unexpected 'of'
--- status 1
--- skip-shell bash,dash

=== a case pattern needs a closing parenthesis
case x in a echo;; esac
--- stderr
E: vell: syntax error: unexpected 'echo'
--- status 1
--- skip-shell bash,dash

=== a case branch needs a terminator
case x in a) echo a ) esac
--- stderr
E: vell: syntax error: unexpected ')'
--- status 1
--- skip-shell bash,dash

=== an invalid function name
function 'a b' { :; }
--- stderr
E: vell: a b: invalid function name
--- status 1
--- skip-shell bash,dash

=== a function name with a slash is fine, one with a dollar is not
function a\$b { :; }
--- stderr
E: vell: a$b: invalid function name
--- status 1
--- skip-shell bash,dash

=== the keyword form needs a brace group
function f echo
--- stderr
E: vell: syntax error: unexpected 'echo'
--- status 1
--- skip-shell bash,dash

=== name() needs its closing parenthesis
f( ) { :; }; g(x) { :; }
--- stderr
E: vell: syntax error: unexpected 'x'
--- status 1
--- skip-shell bash,dash

=== a parenthesis after arguments
echo a (b)
--- stderr
E: vell: syntax error: unexpected '('
--- status 1
--- skip-shell bash,dash

=== an array assignment runs to its closing parenthesis
a=(x y
--- stderr
E: vell: syntax error: unexpected EOF
--- status 1
--- skip-shell bash,dash

=== an array assignment cannot end with a separator
a=(x ; y)
--- stderr
E: vell: syntax error: unexpected ';'
--- status 1
--- skip-shell bash,dash

=== eleven redirections on one command
echo >f0 >f1 >f2 >f3 >f4 >f5 >f6 >f7 >f8 >f9 >f10
--- stderr
E: vell: too many redirections
--- status 1
--- skip-shell bash,dash

=== eleven here-documents on one line
cat <<a <<b <<c <<d <<e; cat <<f <<g <<h <<i <<j <<k
--- stderr
E: vell: too many <<s
--- status 1
--- skip-shell bash,dash

=== [[ with a unary operator and no operand
[[ -n ]]
--- stderr
E: vell: syntax error: missing argument ']]'
--- status 1
--- skip-shell bash,dash

=== [[ with two operands
[[ a b ]]
--- stderr
E: vell: syntax error: unexpected operator/operand 'b'
--- status 1
--- skip-shell bash,dash

=== [[ with an unclosed parenthesis
[[ ( a ]]
--- stderr
E: vell: syntax error: missing ) ']]'
--- status 1
--- skip-shell bash,dash

=== [[ with a binary operator and no right operand
[[ a = ]]
--- stderr
E: vell: syntax error: missing second argument ']]'
--- status 1
--- skip-shell bash,dash

=== [[ with nothing inside
[[ ]]
--- stderr
E: vell: syntax error: expression expected ']]'
--- status 1
--- skip-shell bash,dash

=== [[ with a dangling &&
[[ a && ]]
--- stderr
E: vell: syntax error: expression expected ']]'
--- status 1
--- skip-shell bash,dash

=== a redirection as the unexpected token names itself
case x >y in a) ;; esac
--- stderr
E: vell: syntax error: unexpected '> '
--- status 1
--- skip-shell bash,dash

=== an unterminated while names while at its first line
echo start
while true
do
	echo never
--- mode file
--- stdout
start
--- stderr
E: ./script[2]: syntax error: unmatched 'while'
--- status 1
--- skip-shell bash,dash

=== the innermost open construct is named
if true; then
	{
		for i in a; do :; done
--- mode file
--- stderr
E: ./script[2]: syntax error: unmatched '{'
--- status 1
--- skip-shell bash,dash

=== an unterminated if after a complete nested loop


if true; then
	while false; do :; done
--- mode file
--- stderr
E: ./script[3]: syntax error: unmatched 'if'
--- status 1
--- skip-shell bash,dash

=== an unterminated case
case x in
a) echo;;
--- mode file
--- stderr
E: ./script[1]: syntax error: unmatched 'case'
--- status 1
--- skip-shell bash,dash

=== an unterminated subshell
echo a
(
echo b
--- mode file
--- stdout
a
--- stderr
E: ./script[2]: syntax error: unmatched '('
--- status 1
--- skip-shell bash,dash

=== an unterminated until under -c
until false; do :;
--- stderr
E: vell: syntax error: unmatched 'until'
--- status 1
--- skip-shell bash,dash

=== an unterminated select
select x in a b
do echo
--- mode file
--- stderr
E: ./script[1]: syntax error: unmatched 'select'
--- status 1
--- skip-shell bash,dash

=== end of input with nothing open
echo a |
--- stderr
E: vell: syntax error: unexpected EOF
--- status 1
--- skip-shell bash,dash

=== with -n nothing runs and errors are still found

--- mode args
--- args -n script
--- file script
echo one
if true; then
fi
echo two
--- stderr
E: script[3]: syntax error: unexpected 'fi'
--- status 1
--- skip-shell bash,dash

=== -n accepts the valid forms next to the errors
--- mode args
--- args -n script
--- file script
if true; then :; elif false; then :; else :; fi
case x in (a|b) echo;; c) ;& d) ;| esac
case x { esac) echo esac;; }
case x in esac
for i do :; done; for i; do :; done; for i in; do :; done
select i in a; do break; done
f() { }; function g { :; }; function h() { :; }
a=(x y); a+=(z)
[[ -n a && ( b == c || ! -z d ) ]]
((x++)) >/dev/null
time; time true | true
echo a &>/dev/null; cat <<E
E
--- skip-shell bash,dash

=== more than ten here-documents in a command substitution
x=$(
cat <<E1
1
E1
cat <<E2
2
E2
cat <<E3
3
E3
cat <<E4
4
E4
cat <<E5
5
E5
cat <<E6
6
E6
cat <<E7
7
E7
cat <<E8
8
E8
cat <<E9
9
E9
cat <<E10
10
E10
cat <<E11
11
E11
)
echo $x
--- stdout
1 2 3 4 5 6 7 8 9 10 11

Arithmetic expansion: 32-bit wrapping values, operators, bases, names holding expressions,
and the diagnostics of bad expressions.

=== values wrap at 32 bits and division truncates
echo $((2147483647 + 1)) $((-2147483648 - 1)) $((65536 * 65536))
echo $((-7 / 2)) $((-7 % 2)) $((7 % -2)) $((-2147483648 / -1)) $((-2147483648 % -1))
--- stdout
-2147483648 2147483647 0
-3 -1 1 -2147483648 0
--- differs dash,bash stdout: arithmetic here is 32 bits wide, theirs 64

=== shift counts are taken modulo 32; rotations
echo $((1 << 33)) $((1 << 32)) $((-1 >> 1)) $((-8 >> 1)) $((1 ^< 33)) $((1 ^> 1))
--- stdout
2 1 -1 -4 2 -2147483648
--- skip-shell dash,bash

=== precedence and associativity
echo $((1 + 2 * 3)) $((7 - 2 - 1)) $((1 << 2 + 1)) $((6 & 3 ^ 1 | 8)) $((1 || 0 && 0)) $((1, 2))
echo $((0 ? 1 : 0 ? 2 : 3)) $((- - 4)) $((!0 + ~0))
--- stdout
7 4 8 11 1 2
3 4 0
--- skip-shell dash

=== bases, hexadecimal and character constants
echo $((16#ff)) $((36#z)) $((37#5)) $((2#101)) $((0x1F)) $((010)) $((1#a)) $(('a')) $((16#))
--- stdout
255 35 5 5 31 10 97 97 0
--- skip-shell dash,bash

=== posix mode reads a leading 0 as octal
set -o posix
echo $((010))
echo $((08 + 0))
--- stdout
8
--- stderr
W: vell: 08 + 0: bad number '08': Invalid argument
--- status 1
--- skip-shell dash
--- differs bash stderr status: the message is our own; bash exits 127

=== short-circuit and conditional operands have no side effects
x=0
echo $((0 && (x = 1))) $((1 || (x = 2))) $((0 ? (x = 3) : 4)) $((1 ? 5 : (x = 6))) $((0 && 1 / 0)) x=$x
--- stdout
0 1 4 5 0 x=0

=== assignment operators and increments act on the named variable
a=5
echo $((a += 2)) $((a *= 3)) $((a <<= 1)) $((a ^>= 1)) $((a++)) $((++a)) $((a--)) $a
echo $((b = c = 4)) $b $c $((1 ? b : c = 9)) $b $c
--- stdout
7 21 42 21 21 23 23 22
4 4 4 9 9 4
--- skip-shell dash,bash

=== names hold expressions, followed until a number
x=y y=z z=7 e1='x * 2 + 1'
echo $((x)) $((e1)) $((unset_name + 1))
--- stdout
7 15 1
--- skip-shell dash

=== array elements are lvalues
x[1+1]=5
echo $((x[2] * 2)) $((x[1+1]++)) $((x[2])) $((x[3] = x[2] + 1)) $((x[3]))
--- stdout
10 5 6 7 7
--- skip-shell dash

=== a name that holds itself is reported
x=x
echo $((x + 1))
echo not reached
--- stderr
W: vell: x: expression recurses on parameter 'x'
--- status 1
--- differs dash stderr status: the message is our own; dash exits 2
--- differs bash: bash goes on after an arithmetic error in a script

=== expression errors end the command with status 1
echo $((1 / 0))
--- stderr
W: vell: 1 / 0: zero divisor
--- status 1
--- differs dash stderr status: the message is our own; dash exits 2
--- differs bash stderr: the message is our own

=== messages of malformed expressions
(echo $((1 ? 2)))
(echo $((a[1)))
(echo $(('ab')))
(echo $((1 +)))
(echo $((1 2)))
(echo $((1 $ 2)))
(echo $((3 = 4)))
(echo $((++3)))
(echo $(((a = 1) = 2)))
(echo $((2#102)))
(echo $((1 + 2#102)))
(echo $((x++ ++)))
--- stderr
W: vell: 1 ? 2: missing :
W: vell: a[1: missing ]
W: vell: 'ab': multi-character character constant
W: vell: 1 +: unexpected 'end of expression'
W: vell: 1 2: unexpected '2'
W: vell: 1 $ 2: unexpected '$'
W: vell: 3 = 4: = requires lvalue
W: vell: ++3: ++ requires lvalue
W: vell: (a = 1) = 2: = requires lvalue
W: vell: 2#102: bad number: Invalid argument
W: vell: 1 + 2#102: bad number '2#102': Invalid argument
W: vell: x++ ++: unexpected '++'
--- status 1
--- skip-shell dash,bash

=== a subscript inside a variable's value runs no command
n='a[$(touch pwned)]'
(echo $((n)))
n='a[`touch pwned`]'
(echo $((n + 1)))
n='$(touch pwned)'
(echo $((a[$n])))
(let "a[$n] = 1")
for f in *; do echo "$f"; done
--- stdout
*
--- stderr
W: vell: $(touch pwned): unexpected '$'
W: vell: `touch pwned`: unexpected '`'
W: vell: $(touch pwned): unexpected '$'
W: vell: $(touch pwned): unexpected '$'
--- skip-shell dash
--- differs bash stdout stderr: bash runs a command substitution in a subscript inside a value

=== a subscript written in a word is expanded once
a[1]=5
i=0
echo ${a[$(echo 1)]} ${a[i+1]} $((a[$(echo 1)] * 2))
--- stdout
5 5 10
--- skip-shell dash

=== let and (( )) give the status of the last value
let 0; echo $?
let 5; echo $?
(let 1/0); echo $?
let; echo $?
((x = 3, y = x * 2)); echo $? $x $y
--- stdout
1
0
2
1
0 3 6
--- stderr
W: vell: 1/0: zero divisor
E: vell: let: missing argument
--- skip-shell dash
--- differs bash stdout stderr: bash gives let's division by zero status 1

=== an integer variable evaluates what is assigned to it
typeset -i t
t='2 * 3 + 1'
t+=0
echo $t
--- stdout
70
--- skip-shell dash
--- differs bash stdout: += on an integer variable appends text here

=== a leading # shows the result of a substitution unsigned
echo $((#-1)) $(( # 1-2 )) $((3-4))
--- stdout
4294967295 4294967295 -1
--- skip-shell dash,bash

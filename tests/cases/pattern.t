Pattern matching through case, [[ ]] and file-name generation: bracket rules, class names,
word boundaries and pattern groups.
`m` prints y or n for each pattern (as source text) given after the subject.

=== bracket expressions
m() { s=$1; shift; for p; do eval "case \$s in $p) printf y;; *) printf n;; esac"; done; echo; }
m dx '[!a-c]x' '[a-c]x'
m - '[a-]' '[!a-]'
m ']' '[]a]' '[!]a]'
m '[ab' '[ab'
m b '[z-a]' '[a\-c]'
m '!' '[\!a]' '[!!]'
--- stdout
yn
yn
yn
y
nn
yn

=== character classes, the shell's own among them
m() { s=$1; shift; for p; do eval "case \$s in $p) printf y;; *) printf n;; esac"; done; echo; }
m "$(printf '\t')" '[[:sh_ifsws:]]' '[[:blank:]]' '[[:print:]]' '[[:nosuch:]]'
m 7x '[[:alpha:][:digit:]]?' '[![:digit:]]*' '[[:xdigit:]][[:lower:]]'
m _ '[[:word:]]' '[[:alnum:]]' '[[:punct:]]'
m b '[[.b.]]' '[[=b=]]' '[[.a.]-c]'
--- stdout
yynn
yny
yny
yyy

=== word boundaries inside a search
m() { s=$1; shift; for p; do eval "case \$s in $p) printf y;; *) printf n;; esac"; done; echo; }
m 'a foo' '*[[:\<:]]foo' 'a[[:\<:]]*'
m afoo '*[[:\<:]]foo' '*foo[[:\>:]]'
m 'foo bar' 'foo[[:\>:]]*' '*[[:\>:]]bar'
m foobar 'foo[[:\>:]]*'
--- stdout
yn
ny
yn
n

=== pattern groups
m() { s=$1; shift; for p; do eval "case \$s in $p) printf y;; *) printf n;; esac"; done; echo; }
m ac '@(a|b)c' '@(b|c)c' '@(ac)'
m '' '*(ab)' '+(ab)' '?(ab)' '!(foo)' '@(a|)'
m abab '*(ab)' '+(ab)' '?(ab)' '+(a|ab)b'
m foo '!(foo)' '!(foo)*' '!(f*)' '!(bar)'
m foobar '!(foo)*' '!(foo)bar' '@(foo|bar)*(bar)'
m x.o '!(*.c|*.h)' '*.!(c)' '*.!(o)'
--- stdout
yny
ynyyy
yyny
nyny
yny
yyn

=== quoted pattern characters are literal, in case and in [[ ]]
x='a*'
case ab in "a*") echo no;; $x) echo yes;; esac
case 'a*' in "a*") echo quoted;; esac
[[ ab == $x ]] && echo cond-pattern
[[ ab == "$x" ]] || echo cond-literal
[[ abc == @(x|a)b? ]] && echo cond-group
--- stdout
yes
quoted
cond-pattern
cond-literal
cond-group

=== long inputs with backtracking-prone patterns finish quickly
s=$(printf '%0500d' 0 | tr 0 a)
case $s in *a*a*a*a*a*a*a*a*a*a*a*a*b) echo bad;; *) echo star;; esac
case $s in *(a|aa)b) echo bad;; *(a|aa)) echo group;; esac
case $s in +(*a)b) echo bad;; *) echo nested;; esac
x=${s//a/b}; echo ${#x} ${x%%+(b)}.
--- timeout 5
--- stdout
star
group
nested
500 .

=== file names: groups, classes and hidden files
echo @(a|b) !(*.c|*.h) +([ab]) *.[ch] x@(.h)
echo .* ; echo *(.)h ; echo [.]h
echo */ */x nomatch* 'a*' d/@(x)
--- file a
--- file b
--- file ba
--- file ab.c
--- file x.h
--- file .h
--- file d/x
--- stdout
a b a b ba d a b ba ab.c x.h x.h
.h
*(.)h
[.]h
d/ d/x nomatch* a* d/x

=== markdirs marks directories and links to them
set -o markdirs
ln -s d ld
echo *
--- file a
--- file d/x
--- stdout
a d/ ld/

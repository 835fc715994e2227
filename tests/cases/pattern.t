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
--- skip-shell dash,bash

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
--- skip-shell dash,bash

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
--- skip-shell dash,bash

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
--- skip-shell dash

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
--- skip-shell dash,bash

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
--- skip-shell dash,bash

=== markdirs marks directories and links to them
set -o markdirs
ln -s d ld
echo *
--- file a
--- file d/x
--- stdout
a d/ ld/
--- skip-shell dash,bash

=== case over plain pattern words in a loop: stars, brackets, runs of stars and literal marks
for w in foo.c a.cc x1 y22 ab Z9 'a*b' ']' - '!x' README ''; do
    case $w in
    *.c|*.cc) r=src ;;
    [a-z][0-9]|[a-z][0-9][0-9]) r=digits ;;
    a\*b) r=star ;;
    ']') r=close ;;
    -) r=dash ;;
    '!'?) r=bang ;;
    ***E) r=endsE ;;
    [A-Z]*[!a-z]) r=upper ;;
    '') r=empty ;;
    *) r=other ;;
    esac
    printf ' %s=%s' "$w" "$r"
done
echo
--- stdout
 foo.c=src a.cc=src x1=digits y22=digits ab=other Z9=upper a*b=star ]=close -=dash !x=bang README=endsE =empty

=== words made anew at the same place are not mistaken for each other
for p in 'a*' 'b*' '?b' '[!a]*' '*c'; do
    eval "case ab in $p) printf y;; *) printf n;; esac"
done
echo
f() { case $1 in [0-9]) echo digit;; *) echo other;; esac; }
f 5; f x
f() { case $1 in [a-z]) echo letter;; *) echo other;; esac; }
f 5; f x
--- stdout
ynynn
digit
other
other
letter

=== a class in a pattern follows the classes as they are now
m() { case $1 in [[:sh_ifs:]]) echo ifs;; *) echo not;; esac; }
m :; IFS=:; m :; IFS=' '; m :
--- stdout
not
ifs
not
--- skip-shell bash,dash

=== ? takes a whole character in utf8-mode, a byte outside it
x=é
set +U; case $x in ??) echo two;; ?) echo one;; esac
set -U; case $x in ??) echo two;; ?) echo one;; esac
--- env LC_ALL=C.UTF-8
--- stdout
two
one
--- skip-shell bash,dash

=== trims with one star scan the value once, and agree with the general matcher
x=/usr/local/share/doc/README.txt a=archive.tar.gz
echo "${x##*/} ${x#*/} ${x%/*} ${x%%/*}|"
echo "${a%%.*} ${a%.*} ${a#*.} ${a##*.} ${a#archive} ${a%gz} ${a#?} ${a%[a-z]}"
echo "${a##*.[gt]} ${a%.[!t]*} ${a#[[:<:]]arch} ${a%%z} ${a#nothing*}"
y=aXbXc
echo "${y#*X*} ${y##*X*} ${y%*X*} ${y%%*X*}|"
--- stdout
README.txt usr/local/share/doc/README.txt /usr/local/share/doc |
archive archive.tar tar.gz gz .tar.gz archive.tar. rchive.tar.gz archive.tar.g
z archive.tar ive.tar.gz archive.tar.g archive.tar.gz
bXc  aXb |
--- skip-shell bash,dash

=== trims of long values with one star take linear time
x=$(python3 -c 'print("a/" * 200000)')
i=0
while [ $i -lt 20 ]; do y=${x##*/}; z=${x%/*}; w=${x#*a}; i=$((i + 1)); done
echo "${#y} ${#z} ${#w}"
--- stdout
0 399999 399999
--- timeout 5

=== globbing a large directory with several patterns
i=0; while [ $i -lt 2000 ]; do : >"f$i.txt"; i=$((i + 1)); done; : >a.c; : >b.h; : >.hidden
set -- f1*.txt; echo $#
set -- *[05].txt; echo $#
set -- *.[ch]; echo "$*"
set -- ?[!0-9]*; echo "$*"
set -- f1?.txt; echo "$*"
set -- .h*; echo "$*"
--- stdout
1111
400
a.c b.h
a.c b.h
f10.txt f11.txt f12.txt f13.txt f14.txt f15.txt f16.txt f17.txt f18.txt f19.txt
.hidden
--- timeout 10

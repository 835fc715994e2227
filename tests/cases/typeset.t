typeset, export and readonly: attributes, listings and their messages.

=== attribute letters are listed in a fixed order, values only with -p
typeset -i16 -x -r -t -R6 -Z -u -U v=255
typeset -n ref=v
typeset -L4 -l l=AB
typeset | grep -E ' (v|ref|l)$'
typeset -p v l
--- stdout
typeset -L4 -l l
typeset -n ref
typeset -i -x -r -t -R6 -Z -u -U v
typeset -i -x -r -t -R6 -Z -u -U v='16#0FF'
typeset -L4 -l l='ab  '
--- skip-shell bash,dash

=== listing prefixes: -x lists values, +x names, export and readonly their own forms
export e='a b'
readonly r=1
typeset -x | grep '^e='
typeset +x | grep '^e$'
export -p | grep ' e='
export | grep '^e$'
readonly -p | grep ' r='
typeset -x + | grep '^e$'
typeset -n + ; typeset -n nr=e; typeset -n
--- stdout
e='a b'
e
export e='a b'
e
readonly r=1
e
nr=e
--- skip-shell bash,dash

=== justification, fill and case folding
typeset -R3 w=" ab  "; echo "[$w]"
typeset -LZ5 q=00012; echo "[$q]"
typeset -Z3 a=abcd; echo "[$a]"
typeset -i16 -Z6 h=255; echo "[$h]"
typeset -u s=abc; typeset -l s; echo $s
typeset -R4 s; echo "[$s]"
typeset -L2 s; echo "[$s]"
typeset -L x; x=hello; x=hi; echo "[$x]"
typeset -L5 y=x; y+=yz; echo "[$y]"
--- stdout
[ ab]
[12   ]
[bcd]
[16#0ff]
abc
[ abc]
[ab]
[hi   ]
[x    ]
--- skip-shell bash,dash

=== integer bases: changing the base keeps the value; 0 and above 36 mean 10; -U is unsigned
typeset -i2 b=5; echo $b
typeset -i8 b; echo $b
typeset -i0 c=10; typeset -i40 d=11; echo $c $d
typeset -i36 z=35; echo $z
typeset -U -i u=-1; echo $u
typeset -i16 -U w=-1; echo $w
typeset -i1 ch=0; echo $ch
x=12; typeset -i x; x=x+1; echo $x
typeset +i x; x=x+1; echo $x
--- stdout
2#101
8#5
10 11
36#z
4294967295
16#ffffffff
2#0
13
x+1
--- skip-shell bash,dash

=== option errors
typeset -L5Z v; echo $?
typeset -i99999999999 v; echo $?
typeset -f -i f; echo $?
typeset -fn f; echo $?
--- stdout
1
1
1
1
--- stderr
E: vell: typeset: bad number: 5Z
E: vell: typeset: bad integer base: 99999999999
E: vell: typeset: only -t, -u and -x options may be used with -f
E: vell: typeset: only -t, -u and -x options may be used with -f
--- skip-shell bash,dash

=== name reference errors
x=1
for a in 'r' 'q=a-b' 'q=' 'a[1]=x' 'r=r'; do typeset -n "$a"; echo $?; done
typeset -n ok=x; typeset -n ok+=y; echo $?
typeset -n s=?; echo $s
--- stdout
1
1
1
1
1
1
0
--- stderr
E: vell: typeset: empty nameref target
E: vell: typeset: a-b: nameref target not a valid parameter name
E: vell: typeset: empty nameref target
E: vell: typeset: a[1]=x: reference variable can't be an array
E: vell: typeset: r: expression recurses on parameter
E: vell: typeset: ok: appending not allowed for nameref
--- skip-shell bash,dash

=== read-only: adding export is allowed, anything else is refused
readonly x=1
typeset -x x; echo $?
typeset -r x; echo $?
typeset -i x; echo $?
typeset +r x; echo $?
--- stdout
0
0
2
2
--- stderr
E: vell: typeset: read-only: x
E: vell: typeset: read-only: x
--- skip-shell bash,dash

=== functions: -fu declares one to load along FPATH, -ft traces, +f lists names
typeset -fu greet
FPATH=$PWD/fn
greet 1
greet 2
typeset -ft greet
typeset +f
typeset +f -t | head -1
typeset -f nosuch; echo $?
typeset -fu missing
FPATH=
missing; echo $?
--- file fn/greet
greet() { echo hello $1; }
--- stdout
hello 1
hello 2
greet
greet() {
1
127
--- stderr
W: vell: missing: can't find function definition file: No such file or directory
--- skip-shell bash,dash

=== a declaration's word is an assignment by its subscript as written, not as expanded
b=(1 2)
v='1 2'
j='b[1'
typeset c[$j]]=$v 2>/dev/null
k='1]=x'
typeset d[$k]=$v
echo "[${c[2]}] [${d[1]}]"
--- stdout
[1] [x]=1 2]
--- skip-shell dash

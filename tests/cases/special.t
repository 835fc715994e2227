Special variables: values computed when read, state changed when assigned.

=== OPTIND reads the getopts index; assigning it starts a new scan
echo $OPTIND
getopts ab: o -a -b x
echo $o $OPTIND
getopts ab: o -a -b x
echo $o $OPTARG $OPTIND
OPTIND=1
getopts ab: o -a -b x
echo $o $OPTIND
--- stdout
1
a 2
b x 4
a 2

=== HISTSIZE reads the history size and resizes it
echo $HISTSIZE
HISTSIZE=100
echo $HISTSIZE
--- stdout
2047
100
--- skip-shell bash,dash

=== BASHPID is the current process, $$ the shell
echo $(( BASHPID == $$ ))
( echo $(( BASHPID == $$ )) )
--- stdout
1
0
--- skip-shell dash

=== a new PATH forgets hashed commands
alias -t cat
alias -t | grep '^cat='
PATH=/usr/bin:/bin
alias -t | grep -c .
--- stdout
cat=/usr/bin/cat
0
--- status 1
--- skip-shell bash,dash

=== unset IFS splits on blank, tab and newline again
IFS=:
x='a:b c'
set -- $x; echo $#
unset IFS
set -- $x; echo $#
--- stdout
2
2

=== LINENO, SECONDS and TMOUT become ordinary once unset
unset LINENO SECONDS TMOUT
LINENO=x SECONDS=y TMOUT=z
echo $LINENO $SECONDS $TMOUT
--- stdout
x y z

=== COLUMNS: unset makes it ordinary, a local one is undone at return
f() { typeset COLUMNS=100; echo in $COLUMNS; }
COLUMNS=90
f
echo $COLUMNS
unset COLUMNS
COLUMNS=2; echo $COLUMNS
--- stdout
in 100
90
2
--- skip-shell dash

=== an imported COLUMNS is the user's: it stays as given and becomes ordinary
echo $COLUMNS
COLUMNS=2; echo $COLUMNS
--- env COLUMNS=120
--- stdout
120
2

=== TMPDIR that is no usable directory leaves here-documents working
for d in rel/dir /nonexistent "$PWD/file" /tmp; do
  TMPDIR=$d
  cat <<EOT
$d
EOT
done | wc -l
: >file
--- stdout-re
 *4

=== HISTFILE names the file history goes to; a new name starts afresh, unset stops it
printf '%s\n' 'HISTFILE=$PWD/h1' 'echo one' 'HISTFILE=$PWD/h2' 'echo two' 'unset HISTFILE' 'echo three' |
  "$VELL" -i 2>/dev/null
tr '\0\377' '|#' <h1 | cut -c7-
tr '\0\377' '|#' <h2 | cut -c7-
--- env VELL=@SHELL@
--- stdout-re
one
two
three
.*echo one\|#.*HISTFILE=\$PWD/h2\|
.*echo two\|#.*unset HISTFILE\|
--- skip-shell bash,dash

=== a function-keyword function scans its own options; the caller's scan goes on after it
getopts ab o -a -b; echo $o $OPTIND
function g { echo g:$OPTIND; getopts ab o -b; echo g:$OPTIND $o; }
g -b
echo $OPTIND
getopts ab o -a -b; echo $o $OPTIND
--- stdout
a 2
g:1
g:2 b
2
b 3
--- skip-shell bash,dash

=== COLUMNS and LINES read the terminal's window size
echo c=$COLUMNS l=$LINES
--- mode pty
--- args -i
--- stdout-re
.*echo c=.*
c=80 l=24
.*
--- skip-shell bash,dash

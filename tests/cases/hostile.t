Hostile input to the parser and the interpreter: whatever a script holds, the shell ends in
a diagnostic and a status, in time and memory that grow at most linearly with the input.
Big inputs are generated into the case directory and handed to the shell under test
($VELL); the time limits are set so that quadratic work cannot pass.

=== a syntax error in a substitution read inside a substitution leaves the parser sound
# The error unwinds out of the nested parses; what they restore must outlive the unwinding.
for c in ': $(`fi`)' ': ${ `fi`;}' ': ${|`fi`;}' ': $(: $(: `fi`))'; do
    "$VELL" -c "$c; echo not reached" vell; echo "c $?"
    printf '%s\necho not reached\n' "$c" >s.sh
    "$VELL" s.sh; echo "file $?"
    "$VELL" -c "eval '$c'; echo not reached" vell; echo "eval $?"
    printf '%s\necho next\n' "$c" | "$VELL" -i 2>&1 | sed -n 's/^[#$] //p'; echo "interactive $?"
done 2>&1 | sed 's|^E: .*/|E: |'
--- env VELL=@SHELL@
--- stdout
E: vell: syntax error: unexpected 'fi'
c 1
E: s.sh[1]: syntax error: unexpected 'fi'
file 1
E: vell: syntax error: unexpected 'fi'
eval 1
E: vell: <stdin>[1]: syntax error: unexpected 'fi'
next
interactive 0
E: vell: syntax error: unexpected 'fi'
c 1
E: s.sh[1]: syntax error: unexpected 'fi'
file 1
E: vell: syntax error: unexpected 'fi'
eval 1
E: vell: <stdin>[1]: syntax error: unexpected 'fi'
next
interactive 0
E: vell: syntax error: unexpected 'fi'
c 1
E: s.sh[1]: syntax error: unexpected 'fi'
file 1
E: vell: syntax error: unexpected 'fi'
eval 1
E: vell: <stdin>[1]: syntax error: unexpected 'fi'
next
interactive 0
E: vell: syntax error: unexpected 'fi'
c 1
E: s.sh[1]: syntax error: unexpected 'fi'
file 1
E: vell: syntax error: unexpected 'fi'
eval 1
E: vell: <stdin>[1]: syntax error: unexpected 'fi'
next
interactive 0

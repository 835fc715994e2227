The ulimit builtin. The sandbox may not allow raising hard limits, so cases lower them.

=== ulimit -a lists every limit: letter, name in 20 columns, two blanks, value
ulimit -a
--- stdout-re
-t: time\(cpu-seconds\)     (unlimited|\d+)
-f: file\(blocks\)          (unlimited|\d+)
-c: coredump\(blocks\)      (unlimited|\d+)
-d: data\(KiB\)             (unlimited|\d+)
-s: stack\(KiB\)            (unlimited|\d+)
-n: nofiles\(descriptors\)  (unlimited|\d+)
-v: address-space\(KiB\)    (unlimited|\d+)
--- skip-shell bash,dash

=== a bare ulimit is the soft file-size limit in blocks
ulimit -S -f 2048
ulimit
ulimit -H -f
--- stdout-re
2048
(unlimited|\d+)

=== -S sets only the soft limit, no letter sets both; raising the hard one again fails
ulimit -S -n 100
ulimit -H -n 200
echo $(ulimit -S -n) $(ulimit -H -n)
ulimit -n 64
echo $(ulimit -S -n) $(ulimit -H -n)
ulimit -n 100
echo $?
ulimit -S -n 65
echo $?
--- stdout
100 200
64 64
1
1
--- stderr-re
E: vell: ulimit: 100 exceeds allowable nofiles\(descriptors\) limit
E: vell: ulimit: bad nofiles\(descriptors\) limit: Invalid argument
--- skip-shell bash,dash

=== values are arithmetic; text that is no number, or a negative count, is refused
x=3
ulimit -S -f 'x * 2'; ulimit -S -f
ulimit -c y; echo $?
ulimit -c -- -1; echo $?
ulimit -c 0; ulimit -c
--- stdout
6
1
1
0
--- stderr
E: vell: ulimit: invalid coredump(blocks) limit: y
E: vell: ulimit: invalid coredump(blocks) limit: -1
--- skip-shell bash,dash

=== usage errors
ulimit -q; echo $?
ulimit -a x; echo $?
ulimit -n 1 2; echo $?
--- stdout
1
1
1
--- stderr
E: vell: ulimit: -q: unknown option
E: vell: ulimit: usage: ulimit [-acdfHnSstv] [value]
E: vell: ulimit: too many arguments
E: vell: ulimit: too many arguments
--- skip-shell bash,dash

=== a child inherits the limit
ulimit -S -c 0
sh -c 'ulimit -c'
--- stdout
0

Start-up: choosing the input source, and how start-up failures end the shell.

=== a script that cannot be opened
--- mode args
--- args /nonexistent
--- stderr
W: vell: /nonexistent: No such file or directory
--- status 127
--- skip-shell bash,dash

=== a script that cannot be opened, under a path as argument 0
--- mode args
--- argv0 /usr/local/bin/-vell
--- args ./missing/script
--- stderr
W: /usr/local/bin/-vell: ./missing/script: No such file or directory
--- status 127
--- skip-shell bash,dash

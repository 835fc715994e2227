Completion and expansion of the word under the cursor, and what the screen
shows of the text they insert.

=== a tilde-prefix stays as it was typed when its word completes
--- mode pty
--- file proj/inner
--- stdin-esc
cd ~/pr\t
pwd
echo ~ro\t
--- stdout-re
# cd ~/pr[\x08 ]*~/proj/
# pwd
/.*/proj
# echo ~ro[\x08 ]*~root/
/root/
# \^D
--- skip-shell dash,bash

=== pattern characters in the directory part are expanded too
--- mode pty
--- file x1/hosts
--- file ha/home/f
--- file hb/home/f
--- stdin-esc
echo x*/ho\t
echo h?/home\x1b*
--- stdout-re
# echo x\*/ho[\x08 ]*x1/hosts 
x1/hosts
# echo h\?/home[\x08 ]*ha/home/ hb/home/\r# echo ha/home/ hb/home/ *\x08*
ha/home/ hb/home/
# \^D
--- skip-shell dash,bash

=== a completed UTF-8 name is shown as its characters
--- mode pty
--- env LC_ALL=C.UTF-8
--- file café-menu
--- stdin-esc
echo caf\t
--- stdout-re
# echo caf[\x08 ]*café-menu 
café-menu
# \^D
--- skip-shell dash,bash

=== deleting a combining mark redraws the character it sat on
--- mode pty
--- env LC_ALL=C.UTF-8
--- stdin-esc
echo xe\xcc\x81\x7fy
--- stdout-re
# echo xe\u0301\x08ey
xey
# \^D
--- skip-shell dash,bash

=== the version is shown while the editor waits; the next key brings the line back
--- mode pty
--- stdin-esc
trap 'echo "<trap>"' USR1
echo v\x1b\x16@@pty kill USR1
x
--- stdout-re
# trap .*
# echo v\r# PELTRA VEX R59 2022/07/21 *\x08*
<trap>
\r# PELTRA VEX R59 2022/07/21 *\x08*\r# echo v *\x08*x
vx
# \^D
--- skip-shell dash,bash

=== vi mode completes a tilde-prefix as it was typed too
--- mode pty
--- file proj/inner
--- stdin-esc
set -o vi
cd ~/pr\x1b\\
pwd
--- stdout-re
# set -o vi
# cd ~/proj/
# pwd
/.*/proj
# \^D
--- skip-shell dash,bash

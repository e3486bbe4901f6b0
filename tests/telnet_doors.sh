#!/bin/sh
# A door through the node, with a real telnet client on the virtual modem:
# the door menu starts a test door that reads its drop file and talks to
# the caller over the line, and the caller is back at the menu after it.
# The node is then killed while the door runs and started again on the
# same call: the session goes on at the menu after the door (no new
# login), and the call is accounted once.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
name=td
. "$here/board_lib.sh"
. "$here/node_lines.sh"
install_board
. "$here/door_board.sh"

start_lines 1
cat >"$work/kill.sh" <<KILL
# The node dies first, then everything it had started (the door and the
# door's own children), as when the machine goes down under them.
tree() { for c in \$(ps -o pid= --ppid "\$1"); do echo "\$c"; tree "\$c"; done; }
touch "$main/hold1" "$main/resume1"
node=\$(cat "$main/node1.pid")
below=\$(tree "\$node")
kill -KILL "\$node"
for p in \$below; do kill -KILL "\$p" 2>/dev/null || true; done
for p in \$below; do while kill -0 "\$p" 2>/dev/null; do sleep 0.1; done; done
rm -f "$main/hold1"
KILL

timeout 150 expect -f "$here/telnet_doors.exp" "$base" "sh $work/kill.sh" >"$work/call" 2>&1 ||
  fail "the call: $(tail -n 30 "$work/call"; tail -n 5 "$main/node1.log")"

log() { tr -d '\r' <"$main/DATA/bbs.log"; }
i=0
while ! log | grep -q "Logoff: $nora Nora" && [ "$i" -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
[ "$(log | grep -c "Door: sh DOORTEST.SH 1 ")" = 2 ] || fail "two door starts logged: $(log)"
log | grep -q "(from MAIN.FB)" || fail "the door's block is not logged"
[ "$(log | grep -c "Logoff: $nora Nora")" = 1 ] || fail "the call accounted $(log | grep -c Logoff) times"
[ "$(log | grep -c "Login: $nora Nora")" = 1 ] || fail "a second login: $(log)"
grep -q "started again on the call" "$main/node1.log" || fail "the node was not started again"
[ ! -e "$main/DOOR.SYS" ] || fail "drop files were left in the main directory"
echo "PASS"

#!/bin/sh
# A caller on a real telnet client through the virtual modem, on the board
# as run-board runs it: the caller is in a door when the node is killed
# (the door goes on). run-board starts the node again at once; it waits for
# the door, which the caller finishes, and then takes the same call up at
# the menu after the door: no new login, and the call accounted once.
# decision: killed nodes under run-board resume only inside a chained
# program (telnet_node_restart.sh: a node killed elsewhere is finished).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
name=tk
. "$here/board_lib.sh"
install_board
. "$here/door_board.sh"
run_board 27001

cat >"$work/kill.sh" <<KILL
# Only the node dies; the door it started keeps the line. The node started
# again says it waits for the door.
loop=\$(awk '\$2 == "line-1" { print \$1 }' "$main/run-board.pids")
node=\$(ps -o pid= --ppid "\$loop" -o comm= | awk '\$2 == "qrm" { print \$1 }')
[ -n "\$node" ] || { echo "no node on line 1"; exit 1; }
kill -KILL "\$node"
i=0
while ! grep -q "waiting for it to end" "$main/node1.log" && [ "\$i" -lt 300 ]; do
  sleep 0.1
  i=\$((i + 1))
done
KILL

timeout 150 expect -f "$here/telnet_doors.exp" "$port" "sh $work/kill.sh" pears >"$work/call" 2>&1 ||
  fail "the call: $(tail -n 30 "$work/call")"

log() { tr -d '\r' <"$main/DATA/bbs.log"; }
i=0
while ! log | grep -q "Logoff: $nora Nora" && [ "$i" -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
grep -q "ended with status 137" "$main/node1.log" || fail "the node was not killed"
grep -q "still runs on the line; waiting for it to end" "$main/node1.log" ||
  fail "the node started again did not wait for the door"
[ "$(log | grep -c "Door: sh DOORTEST.SH 1 ")" = 2 ] || fail "two door starts logged: $(log)"
[ "$(log | grep -c "Login: $nora Nora")" = 1 ] || fail "a second login: $(log)"
[ "$(log | grep -c "Logoff: $nora Nora")" = 1 ] || fail "the call accounted $(log | grep -c Logoff) times"
if log | grep -q "session left behind is gone"; then fail "the session was finished, not resumed"; fi
[ ! -e "$main/CHAIN1.RUN" ] || fail "the door's mark was left"
[ ! -e "$main/CONTROL/CALL1.ID" ] || fail "the call stamp was left after the logoff"
echo "PASS"

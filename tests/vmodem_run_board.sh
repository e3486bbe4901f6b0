#!/bin/sh
# run-board on a fresh installation: the virtual modem and one waiting node
# per line (qrm <ch>) come up, a telnet caller is answered by the node of
# line 1, the next caller on the same line is answered too, and --stop
# leaves nothing of it running.
set -eu
name=rb
. "$(cd "$(dirname "$0")" && pwd)/board_lib.sh"
start_board 20000
grep -q "telnet localhost $port" "$work/start" || fail "no call instructions: $(cat "$work/start")"

# Polls (at most 10 s) until the node log holds n answered calls.
calls() { grep -c "^CH 1 Modem Result: 'CONNECT 115200'" "$main/DATA/bbs.log" 2>/dev/null || true; }
wait_calls() {
  i=0
  while [ "$(calls)" -lt "$1" ] && [ "$i" -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
  [ "$(calls)" -ge "$1" ]
}
# The caller stays until the node hangs up or asks for a name.
cat >"$work/call.exp" <<'EOF'
set timeout 10
spawn telnet 127.0.0.1 [lindex $argv 0]
expect {
  "Connected to" {}
  timeout { exit 1 }
}
expect {
  "closed by foreign host" {}
  "handle" {}
  timeout {}
  eof {}
}
EOF
for n in 1 2; do
  timeout 30 expect -f "$work/call.exp" "$port" >"$work/telnet$n" 2>&1 ||
    fail "telnet call $n: $(cat "$work/telnet$n")"
  wait_calls "$n" || fail "call $n was not answered"
done
grep -q "answered 127.0.0.1" "$main/vmodem.log" || fail "vmodem did not answer"

QUORIM_BIN_DIR=$bin "$src/scripts/run-board" --stop "$main" >"$work/stop"
grep -q "stopped line-1" "$work/stop" || fail "line 1 not stopped: $(cat "$work/stop")"
[ ! -f "$main/run-board.pids" ] || fail "pid file left"
# Nothing of the board is left: no vmodem, no loop, no node.
i=0
while pgrep -f "$main" >/dev/null && [ "$i" -lt 50 ]; do sleep 0.1; i=$((i + 1)); done
if pgrep -f "$main" >/dev/null; then fail "left running: $(pgrep -af "$main")"; fi
[ ! -e "$main/COM1" ] || fail "COM1 link left"
echo ok

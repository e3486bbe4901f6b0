#!/bin/sh
# Three nodes (qrm 1, 2 and 3, each waiting for its own callers) behind one
# virtual modem, started by run-board, take three telnet callers at once:
# each caller signs up in a session of its own on its own line, and the
# who-is-online list (W on the main menu) shows all three, each on its
# channel.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
name=tl
. "$here/board_lib.sh"
install_board
sed -i 's/^channels = 2$/channels = 3/' "$main/quorim.conf"
printf '\n[channel 3]\ninit1 = ATZ{\ninit2 = ATE0V1Q0S0=0{\nanswerCommand = ATA{\nlockedSpeed = 38400\nreportLockedSpeed = 1\ncomPort = 3\n' \
  >>"$main/quorim.conf"
touch -d '+2 seconds' "$main/quorim.conf"
run_board 24000
grep -q "lines 1 2 3" "$work/start" || fail "not three lines: $(cat "$work/start")"

pids=""
for n in 1 2 3; do
  timeout 120 expect -f "$here/three_lines_caller.exp" "$((port + n - 1))" "Caller$n Three" "555000000$n" \
    "$work" "$n" 3 >"$work/call$n" 2>&1 &
  pids="$pids $!"
done
n=0
for p in $pids; do
  n=$((n + 1))
  wait "$p" || fail "caller $n: $(tail -n 30 "$work/call$n")"
done

# The logoff accounting follows each hang-up.
logoffs() { grep -c "Logoff: [0-9]* Caller" "$main/DATA/bbs.log" 2>/dev/null || true; }
i=0
while [ "$(logoffs)" -lt 3 ] && [ "$i" -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
log=$(tr -d '\r' <"$main/DATA/bbs.log")
for n in 1 2 3; do
  # Each caller on the line called.
  echo "$log" | grep -q "^CH $n Login: [0-9]* Caller$n Three$" || fail "caller $n not on channel $n: $log"
  who=$(cat "$work/who.$n")
  for m in 1 2 3; do
    # Every caller, each on its own channel (the log above).
    echo "$who" | grep -q "Caller$m Three" ||
      fail "caller $n's list lacks caller $m: $who"
  done
done
[ "$(echo "$log" | grep -c "Logoff: [0-9]* Caller")" -eq 3 ] || fail "not three logoffs: $log"
echo ok

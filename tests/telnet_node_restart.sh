#!/bin/sh
# Callers on real telnet clients through the virtual modem and run-board's
# answering loop, against faults of the node:
# - the sysop (remoteSysopLevel 0, a new day with minutes used on the last
#   one) types the own password at the system password: told, then hung up;
# - the sysop logs in, waits at the start menu's pause, and the node is
#   killed; the next caller on that line gets the login prompt, not the
#   sysop's session, and the sysop's call is accounted once;
# - the sysop's record keeps level 255 on disk (254 was for those calls);
# - a line put into the channel's queue reaches the caller at the next
#   prompt, and "@@KILL" ends the call.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
name=nr
. "$here/board_lib.sh"
install_board "sysop123"
# Sysops log in from a line at 254, and answer a system password.
sed -i 's/^remoteSysopLevel = .*/remoteSysopLevel = 0/; s/^systemPassword =.*/systemPassword = opensesame/' \
  "$main/quorim.conf"
touch -d '+2 seconds' "$main/quorim.conf"
# A start menu longer than the sysop's page, so the call waits at "(More)".
i=0
while [ "$i" -lt 40 ]; do echo "Line $i of the start menu" >>"$main/TXT/START.MNU"; i=$((i + 1)); done
# User 1 last called on another day, with 30 minutes used then.
printf '000101' | dd of="$main/DATA/USERFILE.DAT" bs=1 seek=375 conv=notrunc 2>/dev/null
printf '\036\000' | dd of="$main/DATA/USERFILE.DAT" bs=1 seek=383 conv=notrunc 2>/dev/null
run_board 23000

level() { od -An -tu2 -j373 -N2 "$main/DATA/USERFILE.DAT" | tr -d ' '; }
count() { tr -d '\r' <"$main/DATA/bbs.log" 2>/dev/null | grep -c "$1" || true; }
wait_count() {  # pattern, count
  i=0
  while [ "$(count "$1")" -lt "$2" ] && [ "$i" -lt 200 ]; do sleep 0.1; i=$((i + 1)); done
  [ "$(count "$1")" -ge "$2" ] || fail "no '$1' in bbs.log"
}

# 1. The own password at the system password question.
timeout 60 expect -f "$here/telnet_sysop.exp" "$port" Sysop sysop123 sysop123 wrong >"$work/call1" 2>&1 ||
  fail "wrong system password call: $(tail -n 30 "$work/call1")"
wait_count "INVALID SYSTEM PASSWORD" 1

# 2. The sysop gets in and waits; the node of line 1 is killed.
timeout 120 expect -f "$here/telnet_sysop.exp" "$port" Sysop sysop123 opensesame hold >"$work/call2" 2>&1 &
caller=$!
i=0
while ! grep -q HELD "$work/call2" && [ "$i" -lt 300 ]; do sleep 0.1; i=$((i + 1)); done
grep -q HELD "$work/call2" || fail "the sysop did not get in: $(tail -n 30 "$work/call2")"
[ "$(level)" = 255 ] || fail "the sysop's level on disk is $(level) during the call"
loop=$(awk '$2 == "line-1" { print $1 }' "$main/run-board.pids")
node=$(ps -o pid= --ppid "$loop" -o comm= | awk '$2 == "qrm" { print $1 }')
[ -n "$node" ] || fail "no node running on line 1"
kill -KILL "$node"
# The line's loop hangs the orphaned call up before it answers again.
wait "$caller" || fail "the held call did not end: $(tail -n 30 "$work/call2")"

# 3. The next caller on line 1: the login prompt, then the channel's queue.
timeout 90 expect -f "$here/telnet_channel_messages.exp" "$port" "$main/CONTROL/IN1.QUE" >"$work/call3" 2>&1 ||
  fail "the next caller: $(tail -n 30 "$work/call3")"
wait_count "Logoff: 1 Sysop" 1
[ ! -e "$main/CONTROL/CALL1.ID" ] || fail "the sysop's call stamp is still there"

log=$(tr -d '\r' <"$main/DATA/bbs.log")
[ "$(echo "$log" | grep -c "Login: 1 Sysop$")" -eq 1 ] || fail "not one sysop login: $log"
[ "$(echo "$log" | grep -c "Logoff: 1 Sysop time on")" -eq 1 ] || fail "the sysop's call not accounted once: $log"
echo "$log" | grep -q "User #1 Sysop: the call of the session left behind is gone" ||
  fail "the left-behind session was not finished: $log"
# Finished before the next caller's login began, and nobody resumed it.
[ "$(echo "$log" | grep -c "Login:")" -eq 1 ] || fail "another login: $log"
if echo "$log" | grep -q "NEW USER"; then fail "the killed sign-up made an account: $log"; fi
[ "$(level)" = 255 ] || fail "the sysop's level on disk is $(level)"
grep -q "Hello from the sysop on channel 2" "$work/call3" || fail "no channel message"
[ ! -e "$main/CONTROL/IN1.QUE" ] || fail "the queue was not emptied"
echo ok

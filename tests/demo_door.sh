#!/bin/sh
# The demo board's own door, as a caller of the installed board finds it:
# run-board's node, a real telnet client, the door menu, the number game
# played to the end over the line (binary search wins in seven tries), and
# the caller back at the menu.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
name=dd
. "$here/board_lib.sh"
install_board "sysop123"
run_board 25000
timeout 120 expect -f "$here/demo_door.exp" "$port" >"$work/call" 2>&1 ||
  fail "the call: $(tail -n 30 "$work/call")"
grep -q "you got it in" "$work/call" || fail "the game was not won: $(tail -n 20 "$work/call")"
tr -d '\r' <"$main/DATA/bbs.log" | grep -q "Door: sh DEMODOOR.BAT" || fail "no door start logged"
echo ok

#!/bin/sh
# Three callers on real telnet clients log in to nodes on three lines and
# choose the main menu's Teleconference entry, which runs qrmxtra as a door
# on each line: qrmxtra takes each caller over from the channel's status
# record, and they chat as in qrmxtra_telecon.sh (lines, actions, a room
# change, the who list, a private line, the word filter, a dropped call);
# after leaving, each is back at the node's menu.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
name=tn
. "$here/board_lib.sh"
. "$here/node_lines.sh"
install_board
cd "$main"
sed -i 's/^channels = 2$/channels = 3/' quorim.conf
printf '\n[channel 3]\ninit1 = ATZ{\nanswerCommand = ATA{\nlockedSpeed = 38400\ncomPort = 3\n' >>quorim.conf
"$bin/tconfig" compile >"$work/tconfig" 2>&1 || { cat "$work/tconfig"; fail "tconfig"; }

export QRM_HOME="$main"
for who in Nora Compo Clegg; do
  n=$("$bin/xtra_fixture" user "$who" 50 0) || fail "user $who"
  # The password as an older system stored it (clear, upper case).
  printf '%-8s' "$(echo "$who" | tr a-z A-Z)PASS" |
    dd of="$main/DATA/USERFILE.DAT" bs=1 seek=$(((n - 1) * 1048 + 189)) conv=notrunc 2>/dev/null
done
unset QRM_HOME  # the node's door finds its board as the current directory

start_lines 3
timeout 240 expect -f "$here/qrmxtra_telecon.exp" "$base" node >"$work/chat" 2>&1 ||
  fail "the chat: $(tail -n 40 "$work/chat"; tail -n 5 "$main"/node*.log)"

log() { tr -d '\r' <"$main/DATA/bbs.log"; }
for ch in 1 2 3; do
  log | grep -q "Door: QRMXTRA $ch TELECON (from MAIN.FB)" || fail "no teleconference door on line $ch: $(log)"
done
check_rooms_left 1 2 3
echo "PASS"

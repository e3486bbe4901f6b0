#!/bin/sh
# Three callers on real telnet clients, through the virtual modem, chat in
# one teleconference room of qrmxtra. Each call is answered with vmanswer
# and handed to qrmxtra on the line's pty as standard input and output, the
# way the node starts it as a door; xtra_fixture writes the accounts and
# the control.dat records the node would hold for the three callers.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
name=tc
. "$here/board_lib.sh"
install_board
cd "$main"
sed -i 's/^channels = 2$/channels = 3/' quorim.conf
printf '\n[channel 3]\ninit1 = ATZ{\nanswerCommand = ATA{\nlockedSpeed = 38400\ncomPort = 3\n' >>quorim.conf
"$bin/tconfig" compile >"$work/tconfig" 2>&1 || { cat "$work/tconfig"; fail "tconfig"; }
for s in TXT/*.S; do
  [ -f "$s" ] || continue
  [ -f "${s%.S}.STR" ] || "$bin/tstring" "$s" >/dev/null || fail "tstring $s"
done

export QRM_HOME="$main"
nora=$("$bin/xtra_fixture" user Nora 50 0) || fail "user Nora"
compo=$("$bin/xtra_fixture" user Compo 50 0) || fail "user Compo"
clegg=$("$bin/xtra_fixture" user Clegg 50 0) || fail "user Clegg"

reserve_ports 3 || fail "no free telnet ports"
base=$reserved
setsid "$bin/vmodem" --dir "$main" --port "1:$base" --port "2:$((base + 1))" --port "3:$((base + 2))" \
  --log "$main/vmodem.log" </dev/null >>"$main/vmodem.log" 2>&1 &
groups="$groups $!"
i=0
while [ ! -e "$main/COM3" ] && [ "$i" -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
[ -e "$main/COM3" ] || fail "the virtual modem did not start"

# One line: answer the call, record the caller as the node does, run the
# teleconference on the line.
cat >"$work/serve.sh" <<'SERVE'
ch=$1 user=$2
speed=$("$QUORIM_BIN_DIR/vmanswer" --wait 120 "$QRM_HOME/COM$ch") || exit 1
"$QUORIM_BIN_DIR/xtra_fixture" caller "$ch" "$user" "$speed" || exit 1
cd "$QRM_HOME"
QUORIM_CONSOLE_LOG="$QRM_HOME/xtra$ch.log" "$QUORIM_BIN_DIR/qrmxtra" "$ch" TELECON \
  <>"$QRM_HOME/COM$ch" >&0
echo "qrmxtra $ch ended: $?"
SERVE
for pair in "1 $nora" "2 $compo" "3 $clegg"; do
  set -- $pair
  QUORIM_BIN_DIR=$bin setsid sh "$work/serve.sh" "$1" "$2" </dev/null >>"$main/line$1.log" 2>&1 &
  groups="$groups $!"
done

timeout 200 expect -f "$here/qrmxtra_telecon.exp" "$base" >"$work/chat" 2>&1 ||
  fail "the chat: $(tail -n 40 "$work/chat"; tail -n 5 "$main"/line*.log)"

# Everyone left (Compo by dropping the call): the room words are back to 0
# and Compo's moderator role of room 1 is given up.
i=0
while [ "$(grep -c "ended: 0" "$main"/line*.log 2>/dev/null | grep -c ':1$')" -lt 3 ] && [ "$i" -lt 100 ]; do
  sleep 0.1; i=$((i + 1))
done
for ch in 1 2 3; do
  grep -q "qrmxtra $ch ended: 0" "$main/line$ch.log" || fail "qrmxtra $ch did not end cleanly: $(cat "$main/line$ch.log")"
done
check_rooms_left 1 2 3
echo "PASS"

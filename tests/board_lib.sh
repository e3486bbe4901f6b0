# Shared by the tests that run a whole board with run-board: sourced with
# "name" set to the scratch directory's prefix. Sets bin, src, work, main
# and port; cleans up on exit; fail prints the board's logs.
bin=${QUORIM_BIN_DIR:?}
src=${QUORIM_SOURCE_DIR:?}
command -v telnet >/dev/null || { echo "telnet is not installed"; exit 77; }
command -v expect >/dev/null || { echo "expect is not installed"; exit 77; }
. "$(dirname "$0")/ports.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/${name:?}.XXXXXX")
main="$work/bbs"
# Process groups a test started itself (lines, modems), ended before the
# scratch directory goes.
groups=""
stop_groups() {
  for g in $groups; do kill -s TERM -- "-$g" 2>/dev/null || true; done
  for g in $groups; do
    i=0
    while kill -0 -- "-$g" 2>/dev/null && [ "$i" -lt 50 ]; do sleep 0.1; i=$((i + 1)); done
    kill -s KILL -- "-$g" 2>/dev/null || true
  done
}
cleanup() {
  stop_groups
  release_ports
  [ -f "$main/run-board.pids" ] && QUORIM_BIN_DIR=$bin "$src/scripts/run-board" --stop "$main" >/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  for f in vmodem.log node1.log DATA/bbs.log; do
    [ -f "$main/$f" ] && { echo "--- $f" >&2; tail -n 20 "$main/$f" >&2; }
  done
  exit 1
}

# Installs a board in $main (the sysop's password: $1, else board-password).
install_board() {
  printf '%s\n' "${1:-board-password}" >"$work/pw"
  "$bin/qinstall" --unattended --dist "$src/dist" --sysop-password-file "$work/pw" "$main" \
    >"$work/out" 2>&1 || { cat "$work/out"; fail "qinstall"; }
}

# Starts the installed board on a port of its own (so parallel runs and a
# demo do not meet); $work/start holds run-board's words.
# An argument is ignored: the ports are reserved (tests/ports.sh).
run_board() {
  reserve_ports 4 || fail "no free telnet ports"  # up to 4 lines
  port=$reserved
  QUORIM_BIN_DIR=$bin QUORIM_TELNET_PORT=$port "$src/scripts/run-board" "$main" >"$work/start" 2>&1 ||
    { cat "$work/start"; fail "run-board"; }
}

# Both at once.
start_board() {
  install_board
  run_board "$1"
}

# Fails unless every channel given left the teleconference (room word 0 in
# control.dat) and room 1 kept no moderator.
check_rooms_left() {
  for ch in "$@"; do
    room=$(od -An -tu2 -j $((ch * 106 + 72)) -N2 "$main/CONTROL/control.dat" | tr -d ' ')
    [ "$room" = 0 ] || fail "channel $ch still in room $room"
  done
  mod=$(od -An -td4 -N4 "$main/DATA/ROOM-MOD.DAT" | tr -d ' ')
  [ "$mod" = 0 ] || fail "room 1 is still moderated by user $mod"
}

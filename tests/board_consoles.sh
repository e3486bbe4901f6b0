#!/bin/sh
# A board started with run-board --consoles: each line's node draws its
# control panel in its own window of the board's tmux server (window n is
# line n). Line 1's panel takes keys (I shows the statistics, a key brings
# the panel back); a telnet caller who signs up on line 2 shows in line 1's
# panel once it is drawn again; the nodes still tell their logs when their
# lines are ready; --stop leaves nothing of the board, its tmux server too.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
name=bc
command -v tmux >/dev/null || { echo "tmux is not installed"; exit 77; }
. "$here/board_lib.sh"
install_board
reserve_ports 2 || fail "no free telnet ports"
port=$reserved
QUORIM_BIN_DIR=$bin QUORIM_TELNET_PORT=$port "$src/scripts/run-board" --consoles "$main" >"$work/start" 2>&1 ||
  { cat "$work/start"; fail "run-board --consoles"; }
grep -qF "tmux -S $main/consoles.sock attach" "$work/start" || fail "no attach command: $(cat "$work/start")"
grep -q "is not waiting for callers" "$work/start" && fail "a line was not ready: $(cat "$work/start")"
for n in 1 2; do
  grep -q "Waiting for a caller" "$main/node$n.log" || fail "node $n's log does not say it is ready"
done

T="tmux -S $main/consoles.sock"
screen() { $T capture-pane -p -t "board:$1" 2>/dev/null || true; }
# Polls (at most 40 s: a panel is drawn again every ten seconds) until
# window $1 shows text $2.
wait_screen() {
  i=0
  while [ "$i" -lt 400 ]; do
    screen "$1" | grep -qiF -- "$2" && return 0
    sleep 0.1
    i=$((i + 1))
  done
  echo "--- window $1" >&2
  screen "$1" >&2
  fail "window $1 never showed: $2"
}
keys() { $T send-keys -t "board:$1" -l -- "$2"; }

windows=$($T list-windows -t board -F '#{window_index} #{window_name}')
echo "$windows" | grep -qx "1 line-1" || fail "no window 1 for line 1: $windows"
echo "$windows" | grep -qx "2 line-2" || fail "no window 2 for line 2: $windows"
wait_screen 1 "[L] Login       [U] User Editor  [W] Who"
wait_screen 1 "Ch 1 COM1 ("
wait_screen 2 "Ch 2 COM2 ("

keys 1 i
wait_screen 1 "Statistics         Total    Today"
wait_screen 1 "Press any key to return to the control panel."
keys 1 x
wait_screen 1 "[L] Login       [U] User Editor  [W] Who"

# A caller on line 2, held at the main menu until $work/seen appears.
cat >"$work/caller.exp" <<'EOF'
set timeout 30
lassign $argv port seen
proc ask {pattern answer} {
  expect {
    -re $pattern { send -- "$answer\r" }
    timeout { puts "\nTIMEOUT waiting for: $pattern"; exit 1 }
    eof { puts "\nEOF waiting for: $pattern"; exit 1 }
  }
}
proc ask_keys {pattern keys} {
  expect {
    -re $pattern { send -- $keys }
    timeout { puts "\nTIMEOUT waiting for: $pattern"; exit 1 }
    eof { puts "\nEOF waiting for: $pattern"; exit 1 }
  }
}
spawn telnet 127.0.0.1 $port
ask "user number: " "NEW"
ask "Handle: " "Window Watcher"
ask "Real name: " "real watcher"
ask "Street address: " "1 main street"
ask "City: " "springfield"
ask "State or province: " "il"
ask "Postal code: " "62701"
ask "Voice telephone: " "5550000002"
ask "Data or business telephone: " ""
ask "Lines on your screen" ""
ask "Password: " "passwin"
ask "Again, to be sure: " "passwin"
ask_keys "Month of your birth" "7"
ask_keys "Day of your birth" "14"
ask_keys "Year of your birth" "1970"
ask_keys "Change your settings now" "N"
ask "Enter to skip" ""
ask_keys "news of the board" "N"
expect {
  "Command (?=Menu): " { puts "\nONLINE" }
  timeout { puts "\nTIMEOUT at the main menu"; exit 1 }
}
set waited 0
while {![file exists $seen]} {
  if {[incr waited] > 600} { puts "\nTIMEOUT waiting to be seen"; exit 1 }
  after 100
}
send -- "G"
expect {
  "Log off now" { send -- "Y" }
  timeout { puts "\nTIMEOUT at the logoff question"; exit 1 }
}
expect {
  "closed by foreign host" {}
  timeout { puts "\nTIMEOUT at the end of the call"; exit 1 }
  eof {}
}
EOF
timeout 120 expect -f "$work/caller.exp" "$((port + 1))" "$work/seen" >"$work/call" 2>&1 &
caller=$!
i=0
while ! grep -q ONLINE "$work/call" && kill -0 "$caller" 2>/dev/null && [ "$i" -lt 600 ]; do sleep 0.1; i=$((i + 1)); done
grep -q ONLINE "$work/call" || fail "the caller did not reach the main menu: $(tail -n 30 "$work/call")"
# Line 1's panel lists who is on line 2, in the row of channel 2.
wait_screen 1 "Window Watcher"
screen 1 | grep -qiF " 2 Window Watcher" || fail "the caller is not on channel 2's row: $(screen 1)"
touch "$work/seen"
wait "$caller" || fail "the caller: $(tail -n 30 "$work/call")"

# Everything the board runs (the vmodem, the tmux server, each line's
# window, whatever works in its directory).
. "$here/board_processes.sh"
board_groups=$(cut -d' ' -f1 "$main/run-board.pids" | tr '\n' ' ')
grep -q " consoles$" "$main/run-board.pids" || fail "the tmux server is not in the pid file: $(cat "$main/run-board.pids")"
server=$($T display-message -p '#{pid}')
[ "$(board_processes "$main" "$board_groups" | wc -l)" -ge 5 ] || fail "too few processes of the board: $(board_processes "$main" "$board_groups")"
QUORIM_BIN_DIR=$bin "$src/scripts/run-board" --stop "$main" >"$work/stop" 2>&1 || fail "--stop: $(cat "$work/stop")"
left=$(board_processes "$main" "$board_groups" | tr '\n' ' ')
[ -z "$left" ] || fail "--stop returned with these left: $(for q in $left; do tr '\0' ' ' <"/proc/$q/cmdline"; echo; done)"
state=$(sed 's/^.*) //' "/proc/$server/stat" 2>/dev/null | cut -c1) || state=""
[ -z "$state" ] || [ "$state" = Z ] || fail "the tmux server $server outlived --stop"
grep -q "stopped line-2" "$work/stop" || fail "line 2 not stopped: $(cat "$work/stop")"
[ ! -e "$main/consoles.sock" ] || fail "the tmux socket is left"
[ ! -f "$main/run-board.pids" ] || fail "the pid file is left"
echo ok

#!/bin/sh
# The sysop's split-screen chat with a caller on a real telnet client
# through the virtual modem. The caller, answered by vmanswer, sits at the
# login's name question; the node runs with its console in a tmux pane (the
# sysop), the caller's telnet in another. The sysop presses Shift-F1, both
# type, each side's text lands in its own half of both screens, ESC ends the
# chat, and the chat's minutes are given back: the node's clock is moved on
# five minutes during the chat (libfaketime), which would leave a 3-minute
# login allowance used up, yet the caller stays on with time left. Then
# the plain chat on F1, opened and closed by the sysop.
set -eu
bin=${QUORIM_BIN_DIR:?}
src=${QUORIM_SOURCE_DIR:?}
for tool in telnet tmux; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed"; exit 77; }
done
faketime_lib=
for f in /usr/lib/*/faketime/libfaketime.so.1 /usr/lib/faketime/libfaketime.so.1; do
  [ -f "$f" ] && faketime_lib=$f && break
done

work=$(mktemp -d "${TMPDIR:-/tmp}/chat.XXXXXX")
main="$work/bbs"
T="tmux -S $work/tmux.sock"
vmodem_pid=
answer_pid=
cleanup() {
  $T kill-server 2>/dev/null || true
  [ -n "$answer_pid" ] && kill "$answer_pid" 2>/dev/null || true
  [ -n "$vmodem_pid" ] && kill "$vmodem_pid" 2>/dev/null && wait "$vmodem_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
screen() { $T capture-pane -p -t "$1" 2>/dev/null || true; }
fail() {
  echo "FAIL: $*" >&2
  for s in sysop caller; do echo "--- $s screen" >&2; screen "$s" >&2; done
  [ -f "$main/vmodem.log" ] && { echo "--- vmodem.log" >&2; tail -n 10 "$main/vmodem.log" >&2; }
  exit 1
}
# Polls (at most 20 s) until the pane's screen holds text.
wait_screen() {
  i=0
  while [ "$i" -lt 200 ]; do
    screen "$1" | grep -qF -- "$2" && return 0
    sleep 0.1
    i=$((i + 1))
  done
  fail "the $1 screen never showed: $2"
}
# Polls until the text shows at least n times.
wait_count() {
  i=0
  while [ "$i" -lt 200 ]; do
    [ "$(screen "$1" | grep -cF -- "$2")" -ge "$3" ] && return 0
    sleep 0.1
    i=$((i + 1))
  done
  fail "the $1 screen never showed $3 times: $2"
}
# Rows a..b of a pane.
rows() { screen "$1" | sed -n "$2,$3p"; }
in_rows() {
  rows "$1" "$2" "$3" | grep -qF -- "$4" || fail "$1 rows $2-$3 lack: $4"
}
not_in_rows() {
  if rows "$1" "$2" "$3" | grep -qF -- "$4"; then fail "$1 rows $2-$3 hold: $4"; fi
}

printf 'chat-password\n' >"$work/pw"
"$bin/qinstall" --unattended --dist "$src/dist" \
  --sysop-password-file "$work/pw" "$main" >"$work/out" 2>&1 || { cat "$work/out"; fail "qinstall"; }
(cd "$main" && "$bin/tconfig" compile && "$bin/tstring" TXT/DEFAULT.S) >"$work/out" 2>&1 ||
  { cat "$work/out"; fail "tconfig or tstring"; }

"$bin/vmodem" --dir "$main" --port 1:0 --log "$main/vmodem.log" </dev/null >"$work/vmodem.out" 2>&1 &
vmodem_pid=$!
i=0
while ! grep -q "^COM1 " "$work/vmodem.out" && [ "$i" -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
port=$(sed -n 's/^COM1 .*:\([0-9]*\)$/\1/p' "$work/vmodem.out")
[ -n "$port" ] || fail "vmodem did not start: $(cat "$work/vmodem.out")"

"$bin/vmanswer" "$main/COM1" >"$work/speed" 2>"$work/vmanswer.err" &
answer_pid=$!
$T new-session -d -s caller -x 80 -y 25 "telnet -8 -E 127.0.0.1 $port"
$T set-option -g remain-on-exit on >/dev/null
wait "$answer_pid" || fail "vmanswer: $(cat "$work/vmanswer.err")"
answer_pid=
speed=$(cat "$work/speed")
[ "$speed" = 115200 ] || fail "speed $speed"

# The node on the answered line, its console in the sysop's pane. Its clock
# is the real one until the test moves it on.
echo "+0" >"$work/clock"
clock_env=
if [ -n "$faketime_lib" ]; then
  clock_env="LD_PRELOAD=$faketime_lib FAKETIME_TIMESTAMP_FILE=$work/clock FAKETIME_NO_CACHE=1"
  clock_env="$clock_env FAKETIME_DONT_FAKE_MONOTONIC=1 ASAN_OPTIONS=verify_asan_link_order=0"
fi
node="$bin/qrm 1 /AC /B$speed /H"
$T new-session -d -s sysop -x 80 -y 25 \
  "cd '$main' && env QRM_HOME='$main' DSZLOG='$main/TEMP/DSZLOG.1' $clock_env $node"

wait_screen caller "Enter your handle"
wait_screen sysop "115200"  # the sysop's status line

# Shift-F1 as xterm sends it.
$T send-keys -t sysop -H 1b 5b 31 3b 32 50
wait_screen caller "Sysop"
wait_screen sysop "Sysop"
[ -n "$faketime_lib" ] && echo "+5m" >"$work/clock"
$T send-keys -t sysop -l "Hello from the sysop"
wait_screen caller "Hello from the sysop"
$T send-keys -t caller -l "Hi from the caller"
wait_screen sysop "Hi from the caller"
$T send-keys -t sysop Enter
$T send-keys -t sysop -l "second sysop line"
$T send-keys -t caller Enter
$T send-keys -t caller -l "second caller line"
wait_screen caller "second sysop line"
wait_screen sysop "second caller line"

# Each side's text in its own half on both screens: the sysop's window is
# rows 2-11 under the sysop's name, the caller's rows 13-22 above the
# caller's handle.
for s in sysop caller; do
  in_rows "$s" 1 1 "Sysop"
  in_rows "$s" 2 2 "Hello from the sysop"
  in_rows "$s" 3 3 "second sysop line"
  in_rows "$s" 13 13 "Hi from the caller"
  in_rows "$s" 14 14 "second caller line"
  not_in_rows "$s" 2 11 "caller line"
  not_in_rows "$s" 12 22 "sysop line"
  not_in_rows "$s" 12 22 "from the sysop"
done

# ESC on the console ends the chat; the caller is back at the question.
$T send-keys -t sysop Escape
wait_screen caller "Chat ended. Back to the board."
wait_screen sysop "Chat ended. Back to the board."
# The chat cleared the screen; the question is asked again below it.
wait_count caller "Enter your handle" 1
screen caller | grep -q "Your time is used up" && fail "the chat's minutes were not given back"
asked() { screen caller | grep -cF "Enter your handle"; }

if [ -n "$faketime_lib" ]; then
  # Ctrl-T: the node's clock moved on five minutes (six across a minute's
  # turn), more than the login allowed, and the caller is still on.
  n=$(asked)
  $T send-keys -t caller C-t
  wait_screen caller "You have been on for"
  wait_count caller "Enter your handle" $((n + 1))
  on=$(screen caller | sed -n 's/.*You have been on for \([0-9]*\) minute.*/\1/p' | tail -n 1)
  [ "$on" -ge 5 ] && [ "$on" -le 6 ] || fail "minutes on: $on"
  # The next question draws the sysop's status line: time left 2 or 3 of
  # the login's 3 minutes, not 3 - 5.
  $T send-keys -t caller Enter
  wait_count caller "Enter your handle" $((n + 2))
  i=0
  left=
  while [ -z "$left" ] && [ "$i" -lt 100 ]; do
    left=$(rows sysop 1 1 | awk -F'│' '{gsub(/ /, "", $7); print $7}')
    [ -n "$left" ] || sleep 0.1
    i=$((i + 1))
  done
  [ -n "$left" ] && [ "$left" -ge 2 ] && [ "$left" -le 3 ] || fail "time left on the status line: '$left'"
else
  echo "libfaketime is not installed: the chat's minutes are not checked"
fi

screen caller | grep -q "Your time is used up" && fail "the caller's time ran out after the chat"

# The plain chat on F1: lines back and forth under the board's text, F1
# again ends it, and the caller is back at the same question.
ended() { screen caller | grep -cF "Chat ended. Back to the board."; }
c=$(ended)
$T send-keys -t sysop -H 1b 4f 50
wait_screen caller "Chat with Sysop. The sysop is here."
$T send-keys -t caller -l "plain line from the caller"
$T send-keys -t caller Enter
wait_screen sysop "plain line from the caller"
$T send-keys -t sysop -l "plain line from the sysop"
$T send-keys -t sysop Enter
wait_screen caller "plain line from the sysop"
$T send-keys -t sysop -H 1b 4f 50
wait_count caller "Chat ended. Back to the board." $((c + 1))
screen caller | sed '/^ *$/d' | tail -n 1 | grep -qF "Enter your handle" || fail "no question after the F1 chat"
$T send-keys -t caller -l "nobody"
$T send-keys -t caller Enter
wait_screen caller "That name is not on file."
[ -n "${CHAT_SHOW:-}" ] && { screen sysop; screen caller; }
echo ok

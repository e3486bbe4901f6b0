#!/bin/sh
# qrm waiting for callers on channel 1, its control panel on a real terminal
# (a tmux pane), the line on the virtual modem: the panel with its channel, key list
# and footer; I shows the statistics screen and a key brings the panel back;
# PgDn shows the function keys of CTRLPANL.CFG and F1 runs its command on
# the console; with waitOption 1 a guarded key asks "System PW: ", a wrong
# answer runs nothing and is logged without what was typed, the right one
# runs the program; L logs in locally (the login's first question).
set -eu
bin=${QUORIM_BIN_DIR:?}
src=${QUORIM_SOURCE_DIR:?}
command -v tmux >/dev/null || { echo "tmux is not installed"; exit 77; }

work=$(mktemp -d "${TMPDIR:-/tmp}/panel.XXXXXX")
main="$work/bbs"
T="tmux -S $work/tmux.sock"
vmodem_pid=
cleanup() {
  $T kill-server 2>/dev/null || true
  [ -n "$vmodem_pid" ] && kill "$vmodem_pid" 2>/dev/null && wait "$vmodem_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
screen() { $T capture-pane -p -t sysop 2>/dev/null || true; }
fail() {
  echo "FAIL: $*" >&2
  echo "--- sysop screen" >&2
  screen >&2
  [ -s "$work/node.err" ] && { echo "--- node stderr" >&2; cat "$work/node.err" >&2; }
  [ -f "$main/DATA/bbs.log" ] && { echo "--- bbs.log" >&2; tail -n 10 "$main/DATA/bbs.log" >&2; }
  exit 1
}
# Polls (at most 20 s) until the screen holds text.
wait_screen() {
  i=0
  while [ "$i" -lt 200 ]; do
    screen | grep -qF -- "$1" && return 0
    sleep 0.1
    i=$((i + 1))
  done
  fail "the screen never showed: $1"
}
keys() { $T send-keys -t sysop -l -- "$1"; }

printf 'panel-password\n' >"$work/pw"
"$bin/qinstall" --unattended --dist "$src/dist" \
  --sysop-password-file "$work/pw" "$main" >"$work/out" 2>&1 || { cat "$work/out"; fail "qinstall"; }
sed -i -e 's/^systemPassword =.*/systemPassword = Guard42/' -e 's/^waitOption =.*/waitOption = 1/' \
  "$main/quorim.conf"
# F1: a label and a command, compiled into CTRLPANL.CFG by tconfig.
cat >>"$main/quorim.conf" <<'CONF'

[panelkey 1]
label = Say hello
command = echo ran >F1.OUT
CONF
(cd "$main" && "$bin/tconfig" compile && "$bin/tstring" TXT/DEFAULT.S) >"$work/out" 2>&1 ||
  { cat "$work/out"; fail "tconfig or tstring"; }
[ "$(wc -c <"$main/CTRLPANL.CFG")" -ge 76 ] || fail "tconfig wrote no CTRLPANL.CFG"

"$bin/vmodem" --dir "$main" --port 1:0 --log "$main/vmodem.log" </dev/null >"$work/vmodem.out" 2>&1 &
vmodem_pid=$!
i=0
while ! grep -q "^COM1 " "$work/vmodem.out" && [ "$i" -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
grep -q "^COM1 " "$work/vmodem.out" || fail "vmodem did not start: $(cat "$work/vmodem.out")"

$T new-session -d -s sysop -x 80 -y 25 \
  "cd '$main' && env VISUAL=true QRM_HOME='$main' DSZLOG='$main/TEMP/DSZLOG.1' '$bin/qrm' 1 2>'$work/node.err'; sleep 30"
$T set-option -g remain-on-exit on >/dev/null

wait_screen "[L] Login       [U] User Editor  [W] Who"
wait_screen "Ch 1 COM1 ("
wait_screen "Pager: (OFF)"
wait_screen "[PgUp] [PgDn] [Esc]"
wait_screen "Quorim Demo Board"
screen | sed -n 6p | grep -qF " 1 " || fail "no channel 1 slot on row 6"

# I: the statistics screen on the console, until a key.
keys i
wait_screen "Statistics         Total    Today"
wait_screen "Quorim Demo Board has been online"
wait_screen "Press any key to return to the control panel."
keys x
wait_screen "[L] Login       [U] User Editor  [W] Who"

# PgDn: the unshifted function keys; F1 runs its command.
$T send-keys -t sysop NPage
wait_screen " F1 Say hello"
$T send-keys -t sysop F1
i=0
while [ ! -f "$main/F1.OUT" ] && [ "$i" -lt 200 ]; do sleep 0.1; i=$((i + 1)); done
[ -f "$main/F1.OUT" ] || fail "F1's command did not run"
wait_screen "[L] Login       [U] User Editor  [W] Who"

# A guarded key: the password question, masked; a wrong answer runs nothing.
keys v
wait_screen "System PW:"
keys "wrong-guess"
screen | grep -qF "wrong-guess" && fail "the password was echoed"
$T send-keys -t sysop Enter
wait_screen "[L] Login       [U] User Editor  [W] Who"
grep -q "wrong system password" "$main/DATA/bbs.log" || fail "the wrong password was not logged"
grep -q "wrong-guess" "$main/DATA/bbs.log" && fail "the typed password reached the log"
grep -qi "TCONFIG" "$main/CHAIN1.CMD" && fail "TCONFIG ran after a wrong password"

# The right one runs the program (its command line is the chain command;
# the editor tconfig opens is "true", so it compiles and ends at once).
keys v
wait_screen "System PW:"
keys "guard42"
$T send-keys -t sysop Enter
i=0
while ! grep -q "^TCONFIG" "$main/CHAIN1.CMD" 2>/dev/null && [ "$i" -lt 200 ]; do sleep 0.1; i=$((i + 1)); done
grep -q "^TCONFIG" "$main/CHAIN1.CMD" || fail "TCONFIG did not run: $(cat "$main/CHAIN1.CMD")"
wait_screen "[L] Login       [U] User Editor  [W] Who"

# L: the local login, at its first question on the console.
keys l
wait_screen "Enter your handle"
echo ok

#!/bin/sh
# The sysop's two editors on real terminals (tmux panes).
# 1. tstring without a name edits the installation's prompt sources: go to
#    prompt 12 and change it, go to prompt 2 and change it, a shell on F5,
#    F9 saves and compiles. Only the two prompts' lines differ in DEFAULT.S, and
#    DEFAULT.STR holds both new texts at their positions.
# 2. A caller comes in through the virtual modem and is asked for a name in
#    the new prompt 2's words. The sysop presses F2 on the node's console:
#    the user editor finds a user by name, changes the level, the access
#    flags and the flag letters, applies a quick-validation profile that
#    tconfig wrote, and deletes another user. USERFILE.DAT and USERFILE.IDX
#    are checked byte for byte, and the caller never sees the editor nor
#    drives it.
set -eu
bin=${QUORIM_BIN_DIR:?}
src=${QUORIM_SOURCE_DIR:?}
for tool in telnet tmux od dd; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed"; exit 77; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/editors.XXXXXX")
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
  for s in strings sysop caller; do echo "--- $s screen" >&2; screen "$s" >&2; done
  exit 1
}
wait_screen() {
  i=0
  while [ "$i" -lt 300 ]; do
    screen "$1" | grep -qF -- "$2" && return 0
    sleep 0.1
    i=$((i + 1))
  done
  fail "the $1 screen never showed: $2"
}
keys() { $T send-keys -t "$1" -l -- "$2"; }

printf 'editors-password\n' >"$work/pw"
"$bin/qinstall" --unattended --dist "$src/dist" \
  --sysop-password-file "$work/pw" "$main" >"$work/out" 2>&1 || { cat "$work/out"; fail "qinstall"; }
# Three quick-validation profiles.
cat >>"$main/quorim.conf" <<'EOF'

[quickval 1]
securityLevel = 15
dailyTimeLimit = 30
[quickval 2]
securityLevel = 50
dailyTimeLimit = 90
accessFlags = 4
[quickval 3]
securityLevel = 60
dailyTimeLimit = 120
EOF
(cd "$main" && "$bin/tconfig" compile) >"$work/out" 2>&1 || { cat "$work/out"; fail "tconfig"; }
[ "$(od -An -tx1 "$main/QUICKVAL.CFG" | tr -d ' \n')" = \
  "0f001e000000000032005a00040000003c00780000000000" ] || fail "QUICKVAL.CFG: $(od -An -tx1 "$main/QUICKVAL.CFG")"

# --- 1. The prompt editor
source_file="$main/TXT/DEFAULT.S"
cp "$source_file" "$work/DEFAULT.S.before"
$T new-session -d -s strings -x 80 -y 25 "cd '$main' && '$bin/tstring'; sleep 30"
$T set-option -g remain-on-exit on >/dev/null
wait_screen strings "Quorim BBS String Editor/Compiler 1.00"
if screen strings | grep -qF "File to Edit"; then
  keys strings 1
  $T send-keys -t strings Enter
fi
wait_screen strings "TSTRING 1.00"
wait_screen strings "(#1) Login: welcome"
$T send-keys -t strings F3
wait_screen strings "Go to Prompt #:"
keys strings 12
$T send-keys -t strings Enter
wait_screen strings "(#12) Topic index heading"
$T send-keys -t strings Down End
keys strings " (edited in tmux)"
wait_screen strings "bases:%b (edited in tmux)"
# PgUp stores the block; F3 goes to prompt 2.
$T send-keys -t strings PPage F3
wait_screen strings "(#11) Topic choice"
keys strings 2
$T send-keys -t strings Enter
wait_screen strings "(#2) Login: name"
$T send-keys -t strings Home
keys strings "Hello caller! "
wait_screen strings "Hello caller! %pEnter your handle"
# F5: a shell on the terminal, EXIT comes back to the same prompt.
$T send-keys -t strings F5
wait_screen strings "Enter EXIT to return to TSTRING."
keys strings "echo shell-\$((6 * 7))"
$T send-keys -t strings Enter
wait_screen strings "shell-42"
keys strings "exit"
$T send-keys -t strings Enter
wait_screen strings "(#2) Login: name"
$T send-keys -t strings F9
wait_screen strings "Compilation Complete."
wait_screen strings "Press any key to continue"
$T send-keys -t strings Space
wait_screen strings "(#2) Login: name"
# Saved by F9: Esc leaves without a question.
$T send-keys -t strings Escape
i=0
while screen strings | grep -qF "TSTRING 1.00" && [ "$i" -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
screen strings | grep -qF "Save Changes" && fail "Esc asked to save after F9 had saved"
if screen strings | grep -qF "File to Edit"; then $T send-keys -t strings Enter; fi

# Only the two prompts' lines differ; CR LF and comments are kept.
diff --strip-trailing-cr "$work/DEFAULT.S.before" "$source_file" >"$work/diff" || true
[ "$(grep -c '^[<>]' "$work/diff")" = 4 ] || { cat "$work/diff"; fail "lines other than the two prompts changed"; }
grep -q '^> %hTopics and their message bases:%b (edited in tmux)' "$work/diff" || fail "prompt 12 not saved"
grep -q '^> Hello caller! %pEnter your handle' "$work/diff" || fail "prompt 2 not saved"
[ "$(grep -c "$(printf '\r')\$" "$source_file")" = "$(wc -l <"$source_file")" ] || fail "a line lost its CR LF"
# The compiled file: prompt k is the k-th NUL-ended text after the title.
str=$(ls "$main/TXT/"*.STR "$main/TXT/"*.str 2>/dev/null | head -n 1)
[ -n "$str" ] || fail "no compiled prompt file"
tail -c +33 "$str" | tr '\r\0' ' \n' | sed -n 12p | grep -qF "(edited in tmux)" || fail "prompt 12 not compiled"
tail -c +33 "$str" | tr '\r\0' ' \n' | sed -n 2p | grep -qF "Hello caller!" || fail "prompt 2 not compiled"

# --- 2. The user editor on a caller's call
U="$main/DATA/USERFILE.DAT"
X="$main/DATA/USERFILE.IDX"
put() { printf "$3" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none; }
i16() { printf '\\%03o\\%03o' $(($1 % 256)) $(($1 / 256)); }
# Users 2..4 (handle, real name, level) after the installer's sysop.
add_user() {
  n=$1
  off=$(((n - 1) * 1048))
  head -c 1048 /dev/zero | dd of="$U" bs=1 seek="$off" conv=notrunc status=none
  put "$U" "$off" "$(printf '%-40s%-40s' "$2" "$3")"
  put "$U" $((off + 373)) "$(i16 "$4")"
  put "$U" $((off + 343)) "$(printf '%-26s' '')"
  put "$U" $((off + 381)) "$(i16 60)"
  ioff=$(((n - 1) * 82))
  head -c 82 /dev/zero | dd of="$X" bs=1 seek="$ioff" conv=notrunc status=none
  put "$X" "$ioff" "$(printf '%-40s%-40s' "$3" "$2")"
  put "$X" $((ioff + 80)) "$(i16 "$n")"
}
add_user 2 Alice "Alice Real" 20
add_user 3 Carol "Carol Real" 20
add_user 4 Dave "Dave Real" 20
rec_i16() { od -An -tu2 -j $((($1 - 1) * 1048 + $2)) -N2 "$U" | tr -d ' '; }
rec_i32() { od -An -td4 -j $((($1 - 1) * 1048 + $2)) -N4 "$U" | tr -d ' '; }
rec_text() { dd if="$U" bs=1 skip=$((($1 - 1) * 1048 + $2)) count="$3" status=none; }
idx_text() { dd if="$X" bs=1 skip=$((($1 - 1) * 82 + $2)) count="$3" status=none | sed 's/ *$//'; }
# expect WHAT WANT COMMAND...: polls (at most 10 s) until COMMAND prints WANT.
expect_file() {
  what=$1 want=$2
  shift 2
  i=0
  while [ "$("$@")" != "$want" ] && [ "$i" -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
  [ "$("$@")" = "$want" ] || fail "$what on disk: '$("$@")', not '$want'"
}

"$bin/vmodem" --dir "$main" --port 1:0 --log "$main/vmodem.log" </dev/null >"$work/vmodem.out" 2>&1 &
vmodem_pid=$!
i=0
while ! grep -q "^COM1 " "$work/vmodem.out" && [ "$i" -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
port=$(sed -n 's/^COM1 .*:\([0-9]*\)$/\1/p' "$work/vmodem.out")
[ -n "$port" ] || fail "vmodem did not start: $(cat "$work/vmodem.out")"
"$bin/vmanswer" "$main/COM1" >"$work/speed" 2>"$work/vmanswer.err" &
answer_pid=$!
$T new-session -d -s caller -x 80 -y 25 "telnet -8 -E 127.0.0.1 $port"
wait "$answer_pid" || fail "vmanswer: $(cat "$work/vmanswer.err")"
answer_pid=
speed=$(cat "$work/speed")
$T new-session -d -s sysop -x 80 -y 25 \
  "cd '$main' && env QRM_HOME='$main' DSZLOG='$main/TEMP/DSZLOG.1' '$bin/qrm' 1 /AC /B$speed /H"

# The new prompt 2 reaches the caller.
wait_screen caller "Hello caller! Enter your handle"
wait_screen sysop "Hello caller!"

$T send-keys -t sysop F2
wait_screen sysop "User No. 1"
wait_screen sysop "(a-r,1-8)Edit (Esc)Quit"
# Find Carol by a piece of her name, confirmed.
keys sysop "/"
wait_screen sysop "Enter Handle, Real Name, or User Number:"
keys sysop "caro"
$T send-keys -t sysop Enter
wait_screen sysop "Carol (Carol Real) #3?"
keys sysop "Y"
wait_screen sysop "User No. 3"
# The caller's keys do not reach the editor.
keys caller "G"
sleep 1
screen sysop | grep -qF "Enter New Data" && fail "the caller's key drove the editor"
# Level, access flags B and D, flag letter X.
keys sysop "G"
wait_screen sysop "Enter New Data:"
keys sysop "77"
$T send-keys -t sysop Enter
wait_screen sysop "g. Security: 77"
expect_file "level on disk" 77 rec_i16 3 373
keys sysop "H"
wait_screen sysop "A-Z Toggles/Space=Exit"
keys sysop "bd "
wait_screen sysop "h. Acc Flag:  B D"
expect_file "access flags on disk" 10 rec_i32 3 369
keys sysop "I"
wait_screen sysop "Flags:"
keys sysop "x "
expect_file "flag letters" "                       X  " rec_text 3 343 26
# Profile 2: level 50, 90 minutes, access C; the flag letters stay.
keys sysop "Z"
wait_screen sysop "Quick-Edit Select Profile 1 to 9 (? to show, ESC to exit):"
keys sysop "?"
wait_screen sysop "2) SL=50 TL=90 ACCFLAGS=C"
keys sysop "2"
wait_screen sysop "g. Security: 50"
expect_file "profile level on disk" 50 rec_i16 3 373
expect_file "profile time on disk" 90 rec_i16 3 381
expect_file "profile access flags on disk" 4 rec_i32 3 369
expect_file "flag letters changed by the profile" "                       X  " rec_text 3 343 26
# Enter: the next user, Dave, deleted at once.
$T send-keys -t sysop Enter
wait_screen sysop "User No. 4"
keys sysop "!"
expect_file "index entry 4" '!-*<DELETED>*-!' idx_text 4 40 40
expect_file "index real name 4" "Dave Real" idx_text 4 0 40
expect_file "deleted level" 0 rec_i16 4 373
expect_file "deleted time" 1 rec_i16 4 381
expect_file "index entry 3 changed" "Carol" idx_text 3 40 40
$T send-keys -t sysop Escape
i=0
while screen sysop | grep -qF "User No." && [ "$i" -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
screen sysop | grep -qF "User No." && fail "ESC did not leave the editor"
# The caller saw none of it and is still asked for a name.
screen caller | grep -qF "User No." && fail "the caller saw the editor"
screen caller | grep -qF "Security" && fail "the caller saw the editor"
[ -n "${EDITORS_SHOW:-}" ] && { screen sysop; screen caller; }
echo ok

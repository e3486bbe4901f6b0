#!/bin/sh
# The default menus with a real telnet client through the virtual modem and
# run-board: a slash command by prefix, a script, a block switch and back,
# the base list, and the moderator's validation of held posts with a post
# arriving on another channel during the pass; the key log of menuOption;
# an expert caller (flag X) sees the menu only when asking for it.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
name=tm
. "$here/board_lib.sh"
install_board "sysop123"
sed -i 's/^menuOption = .*/menuOption = 1/' "$main/quorim.conf"
touch -d '+2 seconds' "$main/quorim.conf"
(cd "$main" && "$bin/tconfig" compile >/dev/null) || fail "tconfig compile"
printf '/SAY 10 1 PRINT "said it"\r\n/SAYMORE 10 1 PRINT "more"\r\nX 10 2 HELLO\r\n' >>"$main/T/MAIN.FB"
printf 'PRINT "Hello from a script"\r\n' >"$main/T/HELLO.T"
# GENERAL is networked, so its held posts are shown rather than dropped.
printf '1=77\r\n' >"$main/DB/GENERAL.NET"

# One held post of GENERAL: a 582-byte header, then its text.
held() {
  body="text of $1"
  head -c 268 /dev/zero
  printf '%-64s' "$1"
  head -c 138 /dev/zero
  printf 'GENERAL '
  head -c 4 /dev/zero
  printf "\\$(printf %03o ${#body})\\000\\000\\000"
  head -c 96 /dev/zero
  printf '%s' "$body"
}
for t in first second third; do held "$t" >>"$main/DATA/VALIDATE.0"; done
held arrived >"$work/arrived"
run_board 25000

timeout 120 expect -f "$here/telnet_menus.exp" "$port" tour \
  "cat '$work/arrived' >>'$main/DATA/VALIDATE.0'" >"$work/tour" 2>&1 ||
  fail "the tour: $(tail -n 30 "$work/tour")"
has() { grep -q "$2" "$1" || fail "no '$2' in $1"; }
hasnt() { ! grep -q "$2" "$1" || fail "'$2' still in $1"; }
has "$main/DATA/SPOOL.NET" "text of first"
hasnt "$main/DATA/SPOOL.NET" "second"
has "$main/DATA/VALIDATE.0" "text of third"
has "$main/DATA/VALIDATE.0" "text of arrived"
hasnt "$main/DATA/VALIDATE.0" "first"
hasnt "$main/DATA/VALIDATE.0" "second"
[ ! -e "$main/BT1.FLG" ] || fail "the busy flag is still there"
for b in MAIN MESSAGES SYSOP; do has "$main/DATA/bbs.log" "FB: $b"; done

# Flag X (the expert) is letter 24 of the sysop's flag letters.
printf 'X' | dd of="$main/DATA/USERFILE.DAT" bs=1 seek=366 conv=notrunc 2>/dev/null
timeout 90 expect -f "$here/telnet_menus.exp" "$port" expert "" >"$work/expert" 2>&1 ||
  fail "the expert: $(tail -n 30 "$work/expert")"
echo "menus and validation over telnet: ok"

#!/bin/sh
# Reading and posting with a real telnet client through the virtual modem:
# two posts, the new messages, a reply with a quote, a thread followed
# forward and back, the answered entry found again, and the title scan;
# then the stored entries and the SPOOL.NET queue are checked in the files.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
name=tr
. "$here/board_lib.sh"
install_board "sysop123"
run_board 26001

timeout 180 expect -f "$here/telnet_reading.exp" "$port" >"$work/call" 2>&1 ||
  fail "the call: $(tail -n 40 "$work/call")"

db="$main/DB"
has() { grep -aq "$2" "$1" || fail "no '$2' in $1"; }
[ "$(wc -c <"$db/GENERAL.DAT")" -eq $((3 * 582)) ] || fail "GENERAL.DAT holds no 3 entries"
has "$db/GENERAL.BIN" "Re: First post"
has "$db/GENERAL.BIN" "My reply"
[ "$(grep -ac "Hello world" "$db/GENERAL.BIN")" -eq 2 ] || fail "the quote is not in the reply"
# The reply (record 3) answers record 1: its replyToSerial is record 1's serial.
i32() { od -An -t d4 -j "$2" -N 4 "$1" | tr -d ' '; }
[ "$(i32 "$db/GENERAL.DAT" $((2 * 582 + 260)))" = "$(i32 "$db/GENERAL.DAT" 256)" ] ||
  fail "the reply does not answer the first post"
has "$main/DATA/SPOOL.NET" "Hello world"
has "$main/DATA/SPOOL.NET" "Another text"
has "$main/DATA/SPOOL.NET" "My reply"
has "$main/DATA/bbs.log" "posted First post"
echo "reading and posting over telnet: ok"

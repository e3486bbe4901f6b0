#!/bin/sh
# A new caller on a real telnet client, through the virtual modem and
# run-board's answering loop: signs up as NEW and passes the start script,
# the call ends, the caller calls again, logs in by handle, answers the start
# script's question and reads the news. The account, its index entry, the
# password hash and the log lines are checked.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
name=su
. "$here/board_lib.sh"
start_board 21000

timeout 60 expect -f "$here/telnet_signup.exp" "$port" "Ann Other" "tulip7" >"$work/call1" 2>&1 ||
  fail "sign-up call: $(tail -n 30 "$work/call1")"
grep -q "Your user number: 2" "$work/call1" || fail "no user number shown: $(tail -n 30 "$work/call1")"
if grep -q "tulip7" "$work/call1"; then fail "the password was echoed"; fi

# The line's loop answers the next call once the node of the first has ended.
i=0
while [ "$(grep -c "Logoff:" "$main/DATA/bbs.log" 2>/dev/null || true)" -lt 1 ] && [ "$i" -lt 100 ]; do
  sleep 0.1; i=$((i + 1))
done
timeout 60 expect -f "$here/telnet_login.exp" "$port" "ann other" "tulip7" "a; friend" >"$work/call2" 2>&1 ||
  fail "login call: $(tail -n 30 "$work/call2")"
i=0
while [ "$(grep -c "Logoff:" "$main/DATA/bbs.log" 2>/dev/null || true)" -lt 2 ] && [ "$i" -lt 100 ]; do
  sleep 0.1; i=$((i + 1))
done

log=$(tr -d '\r' <"$main/DATA/bbs.log")
echo "$log" | grep -qx "CH 1 NEW USER 2 Ann Other                               " || fail "no NEW USER line"
[ "$(echo "$log" | grep -cx "CH 1 Login: 2 Ann Other")" -eq 2 ] || fail "not two logins"
[ "$(echo "$log" | grep -c "^CH 1 Logoff: 2 Ann Other time on [01]$")" -eq 2 ] || fail "not two logoffs"
[ "$(grep -c "Ann Other" "$main/DATA/CALLERS.LST")" -eq 2 ] || fail "not two caller-list lines"
# The start script ran in both calls; only the second answered its question.
[ "$(echo "$log" | grep -cx "CH 1 A START 1")" -eq 2 ] || fail "the start script did not run twice"
[ "$(echo "$log" | grep -cx "CH 1 Heard of the board: a; friend")" -eq 1 ] || fail "no answer logged"
grep -q "Thank you, Ann Other." "$work/call2" || fail "no branch on the answer: $(tail -n 30 "$work/call2")"

# Record 2 of the user file: handle and real name capitalised, no password;
# index entry 2 names the account; the hash is in the password store.
rec=$(dd if="$main/DATA/USERFILE.DAT" bs=1048 skip=1 count=1 2>/dev/null | od -An -c | tr -d ' \n')
case "$rec" in AnnOther*AnnQOther*) ;; *) fail "record 2 is not Ann Other" ;; esac
if dd if="$main/DATA/USERFILE.DAT" bs=1048 skip=1 count=1 2>/dev/null | grep -qi "tulip7"; then
  fail "the password is in USERFILE.DAT"
fi
idx=$(dd if="$main/DATA/USERFILE.IDX" bs=82 skip=1 count=1 2>/dev/null | head -c 80 | tr -s ' ')
[ "$idx" = "Ann Q Other Ann Other " ] || fail "index entry 2 is '$idx'"
[ -s "$main/DATA/USERFILE.PWD" ] || fail "no password store"
echo ok

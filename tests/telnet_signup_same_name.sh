#!/bin/sh
# decision: Handle checked again under the lock.
# Two telnet callers on lines 1 and 2 sign up with one handle at the same
# moment (both past the name question before either saves): one gets the
# handle, the other is told it was taken and gives another; both accounts
# are found by their handles.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
name=sn
. "$here/board_lib.sh"
start_board 22000

timeout 90 expect -f "$here/telnet_signup_same_name.exp" "$port" "Pat Twin" "Pat Twin One" "tulip7" \
  "$work/ready1" "$work/ready2" >"$work/call1" 2>&1 &
one=$!
timeout 90 expect -f "$here/telnet_signup_same_name.exp" "$((port + 1))" "Pat Twin" "Pat Twin Two" "daisy8" \
  "$work/ready2" "$work/ready1" >"$work/call2" 2>&1 &
two=$!
wait $one || fail "line 1: $(tail -n 30 "$work/call1")"
wait $two || fail "line 2: $(tail -n 30 "$work/call2")"

i=0
while [ "$(grep -c "Logoff:" "$main/DATA/bbs.log" 2>/dev/null || true)" -lt 2 ] && [ "$i" -lt 100 ]; do
  sleep 0.1; i=$((i + 1))
done
log=$(tr -d '\r' <"$main/DATA/bbs.log")
[ "$(echo "$log" | grep -c "NEW USER [0-9]* Pat Twin  ")" -eq 1 ] || fail "not one NEW USER Pat Twin: $log"
[ "$(echo "$log" | grep -c "NEW USER [0-9]* Pat Twin \(One\|Two\)  ")" -eq 1 ] || fail "no second account: $log"
[ "$(echo "$log" | grep -c "New user name taken meanwhile: Pat Twin$")" -eq 1 ] || fail "no taken-meanwhile line: $log"
[ "$(grep -c "already in use" "$work/call1" "$work/call2" | awk -F: '{s += $2} END {print s}')" -eq 1 ] ||
  fail "not one caller told the name was taken"

# The index holds the two callers' handles, each once.
n=$(od -An -c "$main/DATA/USERFILE.IDX" | tr -d ' \n' | grep -o "PatTwin" | wc -l)
[ "$n" -eq 2 ] || fail "index holds $n Pat Twin handles"
echo ok

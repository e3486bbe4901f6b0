#!/bin/sh
# The waiting nodes' timed events and command files on a real board (two
# lines started by run-board, callers through telnet and the virtual modem):
# - an exclusive event due now runs once on channel 1 ("Executed Event",
#   its lastRunDate today) while channel 2 is offline and leaves a caller on
#   line 2 unanswered; afterwards both lines answer callers;
# - CMD1.FLG "Execute <cmd>" runs its command through CHAIN1.CMD; a
#   CMD1.FLG others may write is refused, logged and left alone;
# - CMD2.FLG "Down" ends node 2 and its line while line 1 still answers.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
name=ev
. "$here/board_lib.sh"
install_board
umask 022
# The event is due from this minute on; one set at 23:59 would be tomorrow's
# by the time it is looked at.
now=$(date +%H:%M)
case "$now" in 00:00 | 23:5[89]) echo "too close to midnight for a same-day event"; exit 77 ;; esac
today=$(date +%y%m%d)
# The event holds until the test lets it end (EV.GO), so channel 2's
# offline wait is seen while it runs; each run adds a line to EV.RUNS.
cat >"$main/ev.sh" <<'SH'
echo run >>EV.RUNS
i=0
while [ ! -e EV.GO ] && [ "$i" -lt 900 ]; do sleep 0.1; i=$((i + 1)); done
touch EV.DONE
SH
printf '\n[event 1]\ntime = %s\nexclusive = yes\ncommand = sh ev.sh\n' "$now" >>"$main/quorim.conf"
touch -d '+2 seconds' "$main/quorim.conf"
run_board 26000
grep -q "lines 1 2" "$work/start" || fail "not two lines: $(cat "$work/start")"
grep -q "Line 1 is running an exclusive event" "$work/start" || fail "run-board: $(cat "$work/start")"

# Waits up to $1 tenths of a second for the command in $2.. to succeed.
poll() {
  n=$1
  shift
  i=0
  while ! "$@" && [ "$i" -lt "$n" ]; do sleep 0.1; i=$((i + 1)); done
  "$@"
}
in_log() { tr -d '\r' <"$main/$1" 2>/dev/null | grep -q -- "$2"; }
count_log() { tr -d '\r' <"$main/$1" 2>/dev/null | grep -c -- "$2" || true; }

poll 300 test -e "$main/EV.RUNS" || fail "the event did not start"
[ -e "$main/OFFLINE.EVT" ] || fail "no OFFLINE.EVT while the exclusive event runs"
poll 300 in_log node2.log "Offline for event" || fail "channel 2 did not go offline: $(tail -n 20 "$main/node2.log")"
# A caller on line 2 now rings a node that is not listening to its line: it
# is answered only after the event (the expect script checks EV.GO is there).
timeout 90 expect -f "$here/events_e2e_caller.exp" "$((port + 1))" 60 "$main/EV.GO" >"$work/call2" 2>&1 &
caller2=$!
poll 100 in_log vmodem.log "COM2 call from" || fail "the caller on line 2 did not ring"
# The modem rings every 2 seconds and channel 2 answers at the first ring
# when it waits (answerRings = 1): two rings go unanswered while it is
# offline (the modem logs its answers, not its rings).
sleep 4
in_log vmodem.log "COM2 answered" && fail "line 2 answered during the exclusive event"
touch "$main/EV.GO"
poll 100 test -e "$main/EV.DONE" || fail "the event did not end"
wait "$caller2" || fail "caller on line 2: $(tail -n 5 "$work/call2")"
timeout 60 expect -f "$here/events_e2e_caller.exp" "$port" 40 >"$work/call1" 2>&1 ||
  fail "line 1 after the event: $(tail -n 5 "$work/call1")"
poll 100 sh -c "! test -e '$main/OFFLINE.EVT'" || fail "OFFLINE.EVT left after the event"
in_log DATA/bbs.log "Executed Event sh ev.sh" || fail "no Executed Event in bbs.log"
run=$(dd if="$main/EVENTS.CFG" bs=1 skip=5 count=6 2>/dev/null)
[ "$run" = "$today" ] || fail "lastRunDate is '$run', not $today"

# Execute through the chain: the command sees itself in CHAIN1.CMD.
printf 'Execute sh x.sh\r\n' >"$work/flag"
printf 'cp CHAIN1.CMD X.SEEN\ntouch X.RAN\n' >"$main/x.sh"
chmod 644 "$work/flag"
mv "$work/flag" "$main/CMD1.FLG"
poll 200 test -e "$main/X.RAN" || fail "Execute did not run: $(tail -n 5 "$main/DATA/bbs.log")"
tr -d '\r' <"$main/X.SEEN" | grep -qx "sh x.sh" || fail "CHAIN1.CMD held: $(cat "$main/X.SEEN")"
in_log DATA/bbs.log "CMD1.FLG: Execute sh x.sh" || fail "the Execute line is not logged"
poll 100 sh -c "! test -e '$main/CMD1.FLG'" || fail "CMD1.FLG not deleted after it was obeyed"

# One that others may write is refused and left; its command never runs.
printf 'Execute touch Y.RAN\r\n' >"$work/flag"
chmod 666 "$work/flag"
mv "$work/flag" "$main/CMD1.FLG"
poll 200 in_log DATA/bbs.log "CMD1.FLG refused" || fail "the writable CMD1.FLG was not refused"
[ -e "$main/CMD1.FLG" ] || fail "the refused CMD1.FLG was removed"
[ ! -e "$main/Y.RAN" ] || fail "the refused command ran"

# Down ends node 2 and its line's loop; line 1 answers still.
printf 'Down\r\n' >"$work/flag"
chmod 644 "$work/flag"
mv "$work/flag" "$main/CMD2.FLG"
poll 200 in_log node2.log "line 2 stops" || fail "node 2 did not end: $(tail -n 5 "$main/node2.log")"
in_log node2.log "node 2 ended with status" && fail "node 2 did not end cleanly: $(tail -n 5 "$main/node2.log")"
line2=$(awk '$2 == "line-2" { print $1 }' "$main/run-board.pids")
poll 100 sh -c "! kill -0 -- -$line2 2>/dev/null" || fail "line 2's loop still runs"
timeout 60 expect -f "$here/events_e2e_caller.exp" "$port" 40 >"$work/call1" 2>&1 ||
  fail "line 1 after node 2 ended: $(tail -n 5 "$work/call1")"

# The event ran once for all those passes of channel 1.
[ "$(wc -l <"$main/EV.RUNS")" -eq 1 ] || fail "the event ran $(wc -l <"$main/EV.RUNS") times"
[ "$(count_log DATA/bbs.log "Executed Event")" -eq 1 ] || fail "Executed Event logged more than once"
echo ok

#!/bin/sh
# A door through the node, with a real telnet client on the virtual modem:
# the door menu starts a test door that reads its drop file and talks to
# the caller over the line, and the caller is back at the menu after it.
# The node is then killed while the door runs and started again on the
# same call: the session goes on at the menu after the door (no new
# login), and the call is accounted once.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
name=td
. "$here/board_lib.sh"
. "$here/node_lines.sh"
install_board
cd "$main"
# The test door takes the place of the demo board's own.
sed -i '/^\[door 1\]/,/^$/d' quorim.conf
cat >>quorim.conf <<'CONF'

[door 1]
doorName = Test door
doorCommand = sh DOORTEST.SH %1 %W
minimumSecurity = 10
CONF
"$bin/tconfig" compile >"$work/tconfig" 2>&1 || { cat "$work/tconfig"; fail "tconfig"; }
# The door: its drop file in the work directory, the caller's line as its
# standard input and output, and its pid for the test.
cat >DOORTEST.SH <<'DOOR'
echo $$ >door.pid
name=$(sed -n 10p "$2DOOR.SYS" | tr -d '\r')
printf 'Door here, %s on line %s\r\n' "$name" "$1"
printf 'Your word: '
# The line is raw, as the node keeps it: the word ends at the caller's CR.
word=""
while c=$(dd bs=1 count=1 2>/dev/null | od -An -c | tr -d ' '); [ -n "$c" ] && [ "$c" != '\r' ]; do
  word="$word$c"
done
printf '\r\nDoor got: %s\r\n' "$word"
DOOR

export QRM_HOME="$main"
nora=$("$bin/xtra_fixture" user Nora 50 1) || fail "user Nora"
# The password as an older system stored it (clear, upper case): the login
# takes it and hashes it.
printf '%-8s' NORAPASS | dd of="$main/DATA/USERFILE.DAT" bs=1 seek=$(((nora - 1) * 1048 + 189)) \
  conv=notrunc 2>/dev/null

start_lines 1
cat >"$work/kill.sh" <<KILL
# The node dies first, then everything it had started (the door and the
# door's own children), as when the machine goes down under them.
tree() { for c in \$(ps -o pid= --ppid "\$1"); do echo "\$c"; tree "\$c"; done; }
touch "$main/hold1" "$main/resume1"
node=\$(cat "$main/node1.pid")
below=\$(tree "\$node")
kill -KILL "\$node"
for p in \$below; do kill -KILL "\$p" 2>/dev/null || true; done
for p in \$below; do while kill -0 "\$p" 2>/dev/null; do sleep 0.1; done; done
rm -f "$main/hold1"
KILL

timeout 150 expect -f "$here/telnet_doors.exp" "$base" "sh $work/kill.sh" >"$work/call" 2>&1 ||
  fail "the call: $(tail -n 30 "$work/call"; tail -n 5 "$main/node1.log")"

log() { tr -d '\r' <"$main/DATA/bbs.log"; }
i=0
while ! log | grep -q "Logoff: $nora Nora" && [ "$i" -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
[ "$(log | grep -c "Door: sh DOORTEST.SH 1 ")" = 2 ] || fail "two door starts logged: $(log)"
log | grep -q "(from MAIN.FB)" || fail "the door's block is not logged"
[ "$(log | grep -c "Logoff: $nora Nora")" = 1 ] || fail "the call accounted $(log | grep -c Logoff) times"
[ "$(log | grep -c "Login: $nora Nora")" = 1 ] || fail "a second login: $(log)"
grep -q "started again on the call" "$main/node1.log" || fail "the node was not started again"
[ ! -e "$main/DOOR.SYS" ] || fail "drop files were left in the main directory"
echo "PASS"

# Sourced after board_lib.sh and install_board by the door tests: adds the
# test door (door 1 of the door menu, DOORTEST.SH in the main directory) and
# the caller Nora (user number in $nora, password norapass); leaves the
# working directory in $main.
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

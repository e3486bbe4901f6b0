#!/bin/sh
# qrm start-up on an installation laid out by qinstall (which compiles its
# configuration and prompts) and tstring: the fatal errors first, then a local console
# call on a channel with no terminal for the console: the node exits
# cleanly without a call.
set -eu
bin=${QUORIM_BIN_DIR:?}
src=${QUORIM_SOURCE_DIR:?}
work=$(mktemp -d "${TMPDIR:-/tmp}/qs.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

printf 'demo-password\n' >"$work/pw"
main="$work/bbs"
"$bin/qinstall" --unattended --dist "$src/dist" --sysop-name "Demo Sysop" \
  --sysop-password-file "$work/pw" "$main" >"$work/out" 2>&1 || { cat "$work/out"; fail "qinstall"; }
cd "$main"
export QRM_HOME="$main"

# The installer compiled the prompts it copied: the node can start.
[ -s TXT/DEFAULT.STR ] || fail "qinstall compiled no DEFAULT.STR: $(cat "$work/out")"
rm TXT/DEFAULT.STR
out=$(DSZLOG=x "$bin/qrm" 0 </dev/null || true)
echo "$out" | grep -q "DEFAULT.STR not found!" || fail "no prompt-file message: $out"

"$bin/tstring" TXT/DEFAULT.S >/dev/null || fail "tstring"
[ -s TXT/DEFAULT.STR ] || fail "no DEFAULT.STR"
out=$(env -u DSZLOG "$bin/qrm" 0 </dev/null || true)
echo "$out" | grep -q "DSZLOG environment variable not set." || fail "no DSZLOG message: $out"

# decision: no local caller without a terminal (docs/DECISIONS.md).
# No terminal for the console: a local call has nobody to answer it, so
# the node says so and exits instead of waiting for keys that never come.
out=$(DSZLOG="$work/dsz.log" "$bin/qrm" 0 /FL </dev/null) || fail "qrm /FL: $out"
echo "$out" | grep -q "^Quorim 2.00  for Linux" || fail "no banner: $out"
echo "$out" | grep -q "^Channel 0 Local" || fail "no channel line: $out"
echo "$out" | grep -q "No local caller: the console has no terminal" || fail "no headless line: $out"
echo "$out" | grep -q "Exiting..." || fail "no exit line: $out"
[ -d TEMP/N0 ] || fail "no work directory"
[ ! -e CHAIN0.CMD ] || fail "CHAIN0.CMD left behind"
[ ! -e DATA/hours.dat ] || fail "a call was accounted"
echo ok

#!/bin/sh
# tconfig compile: a source without [main] into a directory without
# MAIN.CFG is refused and writes nothing (every program needs MAIN.CFG); the
# same source beside an existing MAIN.CFG compiles and leaves it alone.
# decision: tconfig keeps MAIN.CFG (docs/DECISIONS.md).
set -u
bin=${QUORIM_BIN_DIR:?}
work=$(mktemp -d "${TMPDIR:-/tmp}/tc.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir "$work/bbs"
printf '[colors]\n1 = 1 7 0\n' >"$work/colors.conf"
if "$bin/tconfig" compile "$work/colors.conf" -d "$work/bbs" >"$work/out" 2>&1; then
  fail "compiled without [main] into a directory without MAIN.CFG: $(cat "$work/out")"
fi
grep -q "no \[main\] section" "$work/out" || fail "no reason given: $(cat "$work/out")"
[ -z "$(ls "$work/bbs")" ] || fail "wrote files: $(ls "$work/bbs")"

printf '[main]\nsystemName = Test\n' >"$work/main.conf"
"$bin/tconfig" compile "$work/main.conf" -d "$work/bbs" >"$work/out" 2>&1 || fail "main: $(cat "$work/out")"
before=$(od -An -tx1 "$work/bbs/MAIN.CFG")
"$bin/tconfig" compile "$work/colors.conf" -d "$work/bbs" >"$work/out" 2>&1 || fail "colors: $(cat "$work/out")"
[ -s "$work/bbs/COLOR.CFG" ] || fail "no COLOR.CFG"
[ "$(od -An -tx1 "$work/bbs/MAIN.CFG")" = "$before" ] || fail "MAIN.CFG changed"
echo ok

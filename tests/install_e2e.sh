#!/bin/sh
# The demo's first steps with the real programs: qinstall --unattended into
# a fresh directory, tconfig compile there, dump and compile again, and a
# bad source that must leave the compiled files alone.
set -eu
bin=${QUORIM_BIN_DIR:?}
src=${QUORIM_SOURCE_DIR:?}
work=$(mktemp -d "${TMPDIR:-/tmp}/qi.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

printf 'demopw12\n' >"$work/pw"
main="$work/bbs"
"$bin/qinstall" --unattended --dist "$src/dist" --sysop-name "Demo Sysop" \
  --sysop-password-file "$work/pw" "$main" >"$work/out" 2>&1 || { cat "$work/out"; fail "qinstall"; }
grep -q '^Installation Complete$' "$work/out" || fail "no completion line"
for d in T DATA TXT CONTROL TEMP DB SYSOP FDX; do [ -d "$main/$d" ] || fail "no $d"; done
[ "$(wc -c <"$main/syspaths.cfg")" -eq 400 ] || fail "syspaths.cfg size"
[ "$(head -c 40 "$main/syspaths.cfg" | sed 's/ *$//')" = "$main" ] || fail "home field"
[ -f "$main/quorim.conf" ] && [ -f "$main/TXT/DEFAULT.S" ] || fail "copy groups"
# The source is compiled at installation; it holds passwords, so only the owner reads it.
[ -f "$main/MAIN.CFG" ] && [ -f "$main/ARCS.CFG" ] && [ -f "$main/DATA/NETWORKS.LST" ] ||
  fail "configuration not compiled at installation"
[ "$(stat -c %a "$main/quorim.conf")" = 600 ] || fail "quorim.conf mode"
[ -f "$main/DATA/USERFILE.DAT" ] && [ -f "$main/DATA/USERFILE.PWD" ] || fail "sysop account"
grep -q demopw12 "$main/DATA/USERFILE.DAT" "$main/DATA/USERFILE.PWD" && fail "clear password stored"

# A second new installation over it is refused, and says why.
if "$bin/qinstall" --unattended --dist "$src/dist" --sysop-password-file "$work/pw" "$main" \
    >"$work/out2" 2>&1; then fail "second installation accepted"; fi
grep -q 'already installed' "$work/out2" || fail "no reason given"
grep -q 'Installation Complete' "$work/out2" && fail "failure shown as complete"

cd "$main"
"$bin/tconfig" compile >/dev/null || fail "tconfig compile"
[ "$(wc -c <MAIN.CFG)" -eq 372 ] || fail "MAIN.CFG size"
[ "$(stat -c %a MAIN.CFG)" = 600 ] || fail "MAIN.CFG mode"
[ "$(wc -c <channelx.cfg)" -eq 408 ] || fail "channelx.cfg size"
[ "$(wc -c <COLOR.CFG)" -eq 210 ] || fail "COLOR.CFG size"
# The archiver table and the network list come from the same source.
[ "$(sed -n 1p ARCS.CFG)" = "504B03 ZIP" ] || fail "ARCS.CFG"
[ "$(cat DATA/NETWORKS.LST)" = "1,1,TaveloNET,-" ] || fail "NETWORKS.LST in the data directory"

mkdir "$work/again"
"$bin/tconfig" dump -o "$work/again/quorim.conf"
[ "$(stat -c %a "$work/again/quorim.conf")" = 600 ] || fail "dumped source mode"
"$bin/tconfig" compile -d "$work/again" >/dev/null
for f in MAIN.CFG channelx.cfg COLOR.CFG ARCS.CFG; do cmp -s "$f" "$work/again/$f" || fail "dump/compile $f"; done
# No syspaths.cfg there: the data directory's files go to the main directory.
cmp -s DATA/NETWORKS.LST "$work/again/NETWORKS.LST" || fail "dump/compile NETWORKS.LST"

cp MAIN.CFG "$work/main.before"
printf '[main]\nsystemName = Changed\nanswerRings = many\n' >"$work/bad.conf"
if "$bin/tconfig" compile "$work/bad.conf" 2>"$work/err"; then fail "bad source compiled"; fi
grep -q 'line 3: answerRings' "$work/err" || { cat "$work/err"; fail "error without its line"; }
cmp -s MAIN.CFG "$work/main.before" || fail "bad source changed MAIN.CFG"

# Upgrade keeps the installation and reports success.
"$bin/qinstall" --unattended --upgrade --dist "$src/dist" "$main" | grep -q 'Installation Complete' ||
  fail "upgrade"
echo ok

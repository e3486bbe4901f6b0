#!/bin/sh
# qrm start-up on a scratch tree: fatal errors first, then a clean start
# that leaves the work directory and the channel's control.dat record.
set -eu
qrm="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/TXT" "$dir/DATA" "$dir/CONTROL" "$dir/TEMP" "$dir/T"
export QRM_HOME="$dir"

out=$(DSZLOG=x "$qrm" 2 </dev/null || true)
echo "$out" | grep -q "DEFAULT.STR not found!" || { echo "no prompt-file message: $out"; exit 1; }

# A prompt file: 32-byte title, then NUL-ended prompts.
printf '%-32s%s\000' English Welcome >"$dir/TXT/DEFAULT.STR"
out=$(env -u DSZLOG "$qrm" 2 </dev/null || true)
echo "$out" | grep -q "DSZLOG environment variable not set." || { echo "no DSZLOG message: $out"; exit 1; }

out=$(DSZLOG="$dir/dsz.log" "$qrm" 2 /AC /B115200 </dev/null)
echo "$out" | grep -q "^Quorim 2.00  for OS/2" || { echo "no banner: $out"; exit 1; }
echo "$out" | grep -q "Exiting..." || { echo "no exit line: $out"; exit 1; }
[ -d "$dir/TEMP/N2" ] || { echo "no work directory"; exit 1; }
size=$(wc -c <"$dir/CONTROL/control.dat")
[ "$size" -ge 318 ] || { echo "control.dat has $size bytes"; exit 1; }
echo ok

#!/bin/sh
# Zmodem throughput: txy against lrzsz, over a fifo pair, in the same run.
#   bench/zmodem.sh [MiB]      (default 32)
# Compares "txy -ZS -> rz" with "sz -> rz" (both receivers are lrzsz's, so
# the ratio is the sender's), then "sz -> txy -ZR" with "sz -> rz".
# txy's start-up pause (1 s, then a purge) is part of its time.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
bin=${QUORIM_BIN_DIR:-$top/build/bin}
mib=${1:-32}
for tool in sz rz; do
  command -v "$tool" >/dev/null 2>&1 || { echo "$tool not installed: skipped"; exit 77; }
done
[ -x "$bin/txy" ] || { echo "no txy in $bin (build first)"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
head -c "$((mib * 1024 * 1024))" /dev/urandom > "$work/data.bin"
mkfifo "$work/p"
mkdir -p "$work/rx"

# Each command receives into a fresh folder so no run skips an existing file.
ours_send="cd $work && rm -rf rx && mkdir rx && ($bin/txy 1 /N /S -ZS data.bin < p) | (cd rx && rz -q -y > ../p)"
peer="cd $work && rm -rf rx && mkdir rx && (sz -q data.bin < p) | (cd rx && rz -q -y > ../p)"
ours_recv="cd $work && rm -rf rx && mkdir rx && (sz -q data.bin < p) | ($bin/txy 1 /N /S -ZR rx/ > p)"


echo "== sender: txy -ZS vs sz (${mib} MiB, receiver rz)"
"$top/bench/compare.sh" -n 3 "$ours_send" "$peer"
echo "== receiver: txy -ZR vs rz (${mib} MiB, sender sz)"
"$top/bench/compare.sh" -n 3 "$ours_recv" "$peer"

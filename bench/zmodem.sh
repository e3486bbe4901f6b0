#!/bin/sh
# Zmodem throughput: txy against lrzsz, over a fifo pair, in the same run.
#   bench/zmodem.sh [MiB] [RUNS]     (defaults 256 and 3)
# Compares "txy -ZS -> rz" with "sz -> rz" (both receivers are lrzsz's, so
# the ratio is the sender's), then "sz -> txy -ZR" with "sz -> rz" (the
# receiver's). txy's start-up pause (1 s, then a purge) is part of its time;
# the default file is large enough that it does not dominate.
# Then one more run of each program under strace -c -f (on at most 16 MiB)
# gives its system calls per MiB (skipped when strace is not installed).
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
bin=${QUORIM_BIN_DIR:-$top/build/bin}
mib=${1:-256}
runs=${2:-3}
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
# ${S_TXY}, ${S_SZ}, ${S_RZ} are empty for the timed runs and an strace
# prefix for the counted ones.
fresh="cd $work && rm -rf rx && mkdir rx"
ours_send() { echo "$fresh && ($1 $bin/txy 1 /N /S -ZS data.bin < p) | (cd rx && rz -q -y > ../p)"; }
peer() { echo "$fresh && ($1 sz -q data.bin < p) | (cd rx && $2 rz -q -y > ../p)"; }
ours_recv() { echo "$fresh && (sz -q data.bin < p) | ($1 $bin/txy 1 /N /S -ZR rx/ > p)"; }

# compare.sh's lines, then the ratio with txy's 1-second start pause taken
# off its time (the transfer itself against lrzsz's).
compare() {
  out=$("$top/bench/compare.sh" -n "$runs" "$1" "$2")
  echo "$out"
  echo "$out" | awk '/^ours:/ { o = $2; p = $5 }
    END { if (p > 0) printf "ratio without the start pause = %.3f\n", (o - 1) / p }'
}
echo "== sender: txy -ZS vs sz (${mib} MiB, receiver rz)"
compare "$(ours_send '')" "$(peer '' '')"
echo "== receiver: txy -ZR vs rz (${mib} MiB, sender sz)"
compare "$(ours_recv '')" "$(peer '' '')"

if ! command -v strace >/dev/null 2>&1; then
  echo "strace not installed: no system call counts"
  exit 0
fi
# Calls per MiB of one program: strace -c's total line, on a smaller file
# (strace slows every call down; the count per MiB does not change).
cmib=$((mib < 16 ? mib : 16))
head -c "$((cmib * 1024 * 1024))" "$work/data.bin" > "$work/small.bin"
mv "$work/small.bin" "$work/data.bin"
mib=$cmib
count() {
  sh -c "$1" >/dev/null 2>&1 || { echo "command failed: $1" >&2; exit 1; }
  awk -v m="$mib" '$NF == "total" { printf "%.0f", $(NF - 2) / m }' "$work/sc"
}
st="strace -f -c -o $work/sc"
txy_s=$(count "$(ours_send "$st")")
sz_s=$(count "$(peer "$st" '')")
txy_r=$(count "$(ours_recv "$st")")
rz_r=$(count "$(peer '' "$st")")
echo "== system calls per MiB"
echo "sender:   txy -ZS $txy_s   sz $sz_s   ratio $(awk -v a="$txy_s" -v b="$sz_s" 'BEGIN { printf "%.2f", a / b }')"
echo "receiver: txy -ZR $txy_r   rz $rz_r   ratio $(awk -v a="$txy_r" -v b="$rz_r" 'BEGIN { printf "%.2f", a / b }')"

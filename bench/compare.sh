#!/bin/sh
# Times two whole-program commands in the same run and prints the ratio:
#   bench/compare.sh [-n RUNS] "<our command>" "<peer command>"
# Prints each mean in seconds and a last line "ratio ours/peer = X"
# (below 1: ours is faster). Uses hyperfine when it is installed, else a
# loop timed with date. Both commands run through /bin/sh.
set -eu

runs=10
if [ "${1:-}" = "-n" ]; then
  runs=$2
  shift 2
fi
if [ $# -ne 2 ]; then
  echo "usage: $0 [-n RUNS] \"<our command>\" \"<peer command>\"" >&2
  exit 2
fi
ours=$1
peer=$2

if command -v hyperfine >/dev/null 2>&1; then
  csv=$(mktemp)
  trap 'rm -f "$csv"' EXIT
  hyperfine --style basic --warmup 1 --runs "$runs" --export-csv "$csv" -- "$ours" "$peer" >&2
  mean_ours=$(awk -F, 'NR == 2 { print $(NF - 6) }' "$csv")
  mean_peer=$(awk -F, 'NR == 3 { print $(NF - 6) }' "$csv")
else
  # Mean wall time in seconds of $runs runs of "$1", after one warm-up.
  mean() {
    sh -c "$1" >/dev/null 2>&1 || { echo "command failed: $1" >&2; exit 1; }
    start=$(date +%s%N)
    i=0
    while [ "$i" -lt "$runs" ]; do
      sh -c "$1" >/dev/null 2>&1 || { echo "command failed: $1" >&2; exit 1; }
      i=$((i + 1))
    done
    end=$(date +%s%N)
    awk -v a="$start" -v b="$end" -v n="$runs" 'BEGIN { printf "%.6f", (b - a) / n / 1e9 }'
  }
  mean_ours=$(mean "$ours")
  mean_peer=$(mean "$peer")
fi

awk -v o="$mean_ours" -v p="$mean_peer" -v n="$runs" 'BEGIN {
  printf "ours: %.6f s   peer: %.6f s   (%d runs each)\n", o, p, n
  if (p <= 0) { print "ratio ours/peer = inf"; exit }
  printf "ratio ours/peer = %.3f\n", o / p }'

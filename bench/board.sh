#!/bin/sh
# The whole board under load: for each N given (default 1 64 256) installs a
# board with N telnet lines, starts one virtual modem serving COM1..COM<N>
# and a line runner (vmanswer, then qrm) behind each, calls every line at
# once with bench_callers, and prints the time to the login prompt, the echo
# of keys typed there (median and p99) and the CPU the idle nodes use.
#   bench/board.sh [N ...]
# Goals: echo median under 5 ms and p99 under 20 ms; 256 callers at once
# with every prompt within 2 s (the caller-kind detection alone waits 1 s).
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
bin="${QUORIM_BIN_DIR:-$top/build/bin}"
keys="${BENCH_KEYS:-40}"
for prog in qinstall tconfig tstring vmodem vmanswer qrm bench_callers; do
  [ -x "$bin/$prog" ] || { echo "$bin/$prog is not built" >&2; exit 77; }
done
[ $# -gt 0 ] || set -- 1 64 256

# The main directory's path has to fit the system paths (32 characters).
work=$(mktemp -d /tmp/qbench.XXXXXX)
groups=""
stop_board() {
  # Each line runner and the modem lead their own process group.
  for g in $groups; do kill -s TERM -- "-$g" 2>/dev/null || true; done
  groups=""
  sleep 1
}
cleanup() {
  stop_board
  rm -rf "$work"
}
trap cleanup EXIT INT TERM
# The ports vmodem has reported ready (0 before it has written anything).
ready_ports() {
  c=$(grep -c '^COM' "$1/ports" 2>/dev/null) || true
  echo "${c:-0}"
}

for n in "$@"; do
  dir="$work/b$n"
  printf 'board-password\n' >"$work/pw"
  "$bin/qinstall" --unattended --dist "$top/dist" --sysop-password-file "$work/pw" "$dir" >"$work/install.log" 2>&1 ||
    { cat "$work/install.log"; exit 1; }
  # N modem channels like the shipped two, on COM1..COM<N>.
  awk -v n="$n" '
    /^channels = / { print "channels = " n; next }
    /^\[channel 2\]/ { skip = 1 }
    skip && /^\[colors\]/ {
      for (c = 2; c <= n; ++c) {
        print "[channel " c "]"; print "init1 = ATZ{"; print "init2 = ATE0V1Q0S0=0{"
        print "answerCommand = ATA{"; print "dialPrefix = ATDT"; print "lockedSpeed = 38400"
        print "flowControl = 1"; print "comPort = " c; print "minimumSpeed = 300"; print ""
      }
      skip = 0
    }
    !skip { print }
  ' "$dir/quorim.conf" >"$dir/quorim.conf.new"
  mv "$dir/quorim.conf.new" "$dir/quorim.conf"
  (cd "$dir" && "$bin/tconfig" compile >/dev/null)
  for s in "$dir"/TXT/*.S; do [ -f "$s" ] && "$bin/tstring" "$s" >/dev/null; done

  setsid "$bin/vmodem" --dir "$dir" --ports "1-$n:0" --log "$dir/vmodem.log" </dev/null >"$dir/ports" 2>&1 &
  groups="$!"
  i=0
  while [ "$(ready_ports "$dir")" -lt "$n" ] && [ $i -lt 100 ]; do
    sleep 0.1
    i=$((i + 1))
  done
  [ "$(ready_ports "$dir")" -eq "$n" ] || { cat "$dir/ports"; exit 1; }
  ch=1
  while [ $ch -le "$n" ]; do
    QUORIM_BIN_DIR=$bin setsid "$top/scripts/run-board" --serve "$dir" "$ch" </dev/null >/dev/null 2>&1 &
    groups="$groups $!"
    ch=$((ch + 1))
  done
  # Every line's answerer is up, then a moment for each to reach its modem.
  i=0
  while [ "$(pgrep -c -f "vmanswer $dir/COM" || true)" -lt "$n" ] && [ $i -lt 300 ]; do
    sleep 0.1
    i=$((i + 1))
  done
  sleep 2
  ports=$(awk '/^COM/ { sub(/.*:/, "", $3); print $3 }' "$dir/ports")
  echo "== $n lines"
  # shellcheck disable=SC2086
  "$bin/bench_callers" --keys "$keys" --idle 5 --board "$dir" $ports || echo "(some callers failed)"
  stop_board
done

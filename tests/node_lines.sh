# Sourced after board_lib.sh by the tests that drive nodes on several lines
# themselves. start_lines N starts the virtual modem with telnet ports
# $base.. for channels 1..N and, per line, a loop that answers a call and
# runs qrm on it (pid in $main/node<ch>.pid). A node that ends while
# $main/hold<ch> exists is waited for; with $main/resume<ch> there (the
# test killed it on a call that is still up) qrm is started again on the
# same call instead of answering a new one.

start_lines() {
  n=$1
  reserve_ports "$n" || fail "no free telnet ports"
  base=$reserved
  ports=""
  ch=1
  while [ "$ch" -le "$n" ]; do ports="$ports --port $ch:$((base + ch - 1))"; ch=$((ch + 1)); done
  # shellcheck disable=SC2086
  setsid "$bin/vmodem" --dir "$main" $ports --log "$main/vmodem.log" </dev/null >>"$main/vmodem.log" 2>&1 &
  groups="$groups $!"
  i=0
  while [ ! -e "$main/COM$n" ] && [ "$i" -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
  [ -e "$main/COM$n" ] || fail "the virtual modem did not start"
  cat >"$work/serve.sh" <<'SERVE'
ch=$1 main=$2 bin=$3
cd "$main"
while [ -e "$main/COM$ch" ]; do
  speed=$("$bin/vmanswer" "$main/COM$ch") || { sleep 1; continue; }
  while :; do
    DSZLOG="$main/TEMP/DSZLOG.$ch" "$bin/qrm" "$ch" /AC "/B$speed" /H </dev/null >>"$main/node$ch.log" 2>&1 &
    echo $! >"$main/node$ch.pid"
    wait $! || true
    while [ -e "$main/hold$ch" ]; do sleep 0.1; done
    [ -e "$main/resume$ch" ] || break
    rm -f "$main/resume$ch"
    echo "node $ch started again on the call" >>"$main/node$ch.log"
  done
done
SERVE
  ch=1
  while [ "$ch" -le "$n" ]; do
    setsid sh "$work/serve.sh" "$ch" "$main" "$bin" </dev/null >>"$main/line$ch.log" 2>&1 &
    groups="$groups $!"
    ch=$((ch + 1))
  done
}

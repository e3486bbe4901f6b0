#!/bin/sh
# The README's first command, as written, in a fresh clone of the source
# tree: the package installer is a stand-in (no network in a test) and the
# demo uses the programs already built (QUORIM_BIN_DIR), so nothing is
# rebuilt. Run from a terminal that closes as soon as the command ends, the
# board still answers (with tmux, each line's node on a console window): a
# telnet caller signs up, logs in and logs off.
# `scripts/run-board --stop`, with and without QUORIM_DEMO_DIR, returns only
# when every process of the board has ended, a node with a live call too.
set -eu
bin=${QUORIM_BIN_DIR:?}
src=${QUORIM_SOURCE_DIR:?}
here=$(cd "$(dirname "$0")" && pwd)
for tool in git script telnet expect; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed"; exit 77; }
done
git -C "$src" rev-parse --git-dir >/dev/null 2>&1 || { echo "$src is no git checkout"; exit 77; }

# Under /tmp itself: a demo directory may be at most 32 characters long.
work=$(mktemp -d /tmp/rd.XXXXXX)
clone="$work/clone"
other="$work/d2"
cleanup() {
  for d in "$clone/demo" "$other"; do
    [ -f "$d/run-board.pids" ] && "$src/scripts/run-board" --stop "$d" >/dev/null 2>&1
  done
  release_ports
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  for f in "$clone/demo/vmodem.log" "$clone/demo/node1.log" "$other/vmodem.log"; do
    [ -f "$f" ] && { echo "--- $f" >&2; tail -n 20 "$f" >&2; }
  done
  exit 1
}

git clone -q "$src" "$clone" || fail "git clone"
cmd=$(sed -n 's/^    \(scripts\/[^#]*\)#.*$/\1/p' "$clone/README.md" | head -n 1)
case "$cmd" in
  *scripts/demo*) ;;
  *) fail "no demo command at the top of the README: '$cmd'" ;;
esac

# Stand-ins: apt-get records what it was asked; sudo is not needed by root,
# and for anybody else runs the command as if root.
stubs="$work/stubs"
mkdir -p "$stubs/root"
cat >"$stubs/apt-get" <<EOF
#!/bin/sh
echo "apt-get \$*" >>"$work/apt.log"
EOF
cat >"$stubs/sudo" <<EOF
#!/bin/sh
if [ "\$(/usr/bin/id -u)" -eq 0 ]; then echo "sudo called by root" >>"$work/apt.log"; exit 1; fi
PATH="$stubs/root:\$PATH" exec "\$@"
EOF
cat >"$stubs/root/id" <<'EOF'
#!/bin/sh
if [ "${1:-}" = "-u" ]; then echo 0; else exec /usr/bin/id "$@"; fi
EOF
chmod +x "$stubs/apt-get" "$stubs/sudo" "$stubs/root/id"
printf 'board-password\n' >"$work/pw"

. "$here/ports.sh"
reserve_ports 4 || fail "no free telnet ports"
port=$reserved
port2=$((port + 2))

. "$here/board_processes.sh"

# A caller who is on the line when the board is stopped.
cat >"$work/hold.exp" <<'EOF'
set timeout 60
spawn telnet 127.0.0.1 [lindex $argv 0]
expect {
  "user number: " { puts "\nHELD" }
  timeout { exit 1 }
  eof { exit 1 }
}
expect {
  "closed by foreign host" {}
  eof {}
  timeout { exit 2 }
}
EOF

# Stops the board in $d with run-board --stop (its environment as given)
# while a caller is on line 1; nothing of it may be left when it returns.
stop_with_a_live_call() {
  d=$1
  shift
  p=$1
  shift
  # A board just started may not take calls yet: a call that is refused
  # or closed before the login is made again.
  tries=0
  while :; do
    timeout 90 expect -f "$work/hold.exp" "$p" >"$work/hold.out" 2>&1 &
    holder=$!
    i=0
    while ! grep -q HELD "$work/hold.out" && kill -0 "$holder" 2>/dev/null && [ "$i" -lt 300 ]; do
      sleep 0.1
      i=$((i + 1))
    done
    grep -q HELD "$work/hold.out" && break
    tries=$((tries + 1))
    [ "$tries" -lt 5 ] || fail "the held call got no login: $(cat "$work/hold.out")"
    kill "$holder" 2>/dev/null || true
    wait "$holder" 2>/dev/null || true
    sleep 1
  done
  groups=$(cut -d' ' -f1 "$d/run-board.pids" | tr '\n' ' ')
  before=$(board_processes "$d" "$groups" | wc -l)
  [ "$before" -ge 4 ] || fail "only $before processes of the board in $d"
  (cd "$clone" && env "$@" scripts/run-board --stop) >"$work/stop.out" 2>&1 ||
    fail "--stop: $(cat "$work/stop.out")"
  left=$(board_processes "$d" "$groups" | tr '\n' ' ')
  [ -z "$left" ] || fail "--stop returned with these left: $(for q in $left; do tr '\0' ' ' <"/proc/$q/cmdline"; echo; done)"
  grep -q "stopped line-1" "$work/stop.out" || fail "line 1 not stopped: $(cat "$work/stop.out")"
  [ ! -f "$d/run-board.pids" ] || fail "pid file left in $d"
  wait "$holder" || fail "the held call did not end: $(cat "$work/hold.out")"
}

# The README's command from a terminal that closes at once, as root (or
# through sudo), with the demo in the clone's ./demo.
(cd "$clone" && env -u QUORIM_DEMO_DIR PATH="$stubs:$PATH" QUORIM_BIN_DIR="$bin" \
  QUORIM_SYSOP_PASSWORD_FILE="$work/pw" QUORIM_TELNET_PORT="$port" script -qec "$cmd" /dev/null </dev/null) >"$work/demo.out" 2>&1 ||
  fail "the README's command: $(cat "$work/demo.out")"
grep -q "apt-get install" "$work/apt.log" || fail "install-deps did not install: $(cat "$work/apt.log")"
if grep -q "sudo called by root" "$work/apt.log"; then fail "install-deps needed sudo as root"; fi
grep -q "Installation Complete" "$work/demo.out" || fail "no installation: $(cat "$work/demo.out")"
grep -q "Logs: $clone/demo/vmodem.log" "$work/demo.out" || fail "no log places: $(cat "$work/demo.out")"
# With tmux each line's panel is on a console window, as the README says.
if command -v tmux >/dev/null; then
  grep -qF "tmux -S demo/consoles.sock attach" "$clone/README.md" || fail "the README does not say how to see the panels"
  grep -qF "tmux -S $clone/demo/consoles.sock attach" "$work/demo.out" || fail "no console windows: $(cat "$work/demo.out")"
  wins=$(cd "$clone" && tmux -S demo/consoles.sock list-windows -F '#{window_index}' | tr '\n' ' ')
  [ "$wins" = "1 2 " ] || fail "not a window for each line: '$wins'"
fi
[ ! -e "$clone/build" ] || fail "the demo built again in the clone"
sleep 1  # the terminal is gone: whatever its hang-up kills is dead by now

timeout 60 expect -f "$here/telnet_signup.exp" "$port" "Newt Comer" "lark42" >"$work/call1" 2>&1 ||
  fail "sign-up call: $(tail -n 30 "$work/call1")"
logoffs() { grep -c "Logoff:" "$clone/demo/DATA/bbs.log" 2>/dev/null || true; }
i=0
while [ "$(logoffs)" -lt 1 ] && [ "$i" -lt 200 ]; do sleep 0.1; i=$((i + 1)); done
timeout 60 expect -f "$here/telnet_login.exp" "$port" "newt comer" "lark42" >"$work/call2" 2>&1 ||
  fail "login call: $(tail -n 30 "$work/call2")"
i=0
while [ "$(logoffs)" -lt 2 ] && [ "$i" -lt 200 ]; do sleep 0.1; i=$((i + 1)); done
log=$(tr -d '\r' <"$clone/demo/DATA/bbs.log")
[ "$(echo "$log" | grep -cx "CH 1 Login: 2 Newt Comer")" -eq 2 ] || fail "not two logins: $log"
[ "$(echo "$log" | grep -c "^CH 1 Logoff: 2 Newt Comer")" -eq 2 ] || fail "not two logoffs: $log"

stop_with_a_live_call "$clone/demo" "$port" -u QUORIM_DEMO_DIR

# The demo elsewhere: QUORIM_DEMO_DIR names it for the start and the stop.
(cd "$clone" && env PATH="$stubs:$PATH" QUORIM_BIN_DIR="$bin" QUORIM_SYSOP_PASSWORD_FILE="$work/pw" \
  QUORIM_TELNET_PORT="$port2" QUORIM_DEMO_DIR="$other" sh -c "$cmd" </dev/null) >"$work/demo2.out" 2>&1 ||
  fail "the README's command with QUORIM_DEMO_DIR: $(cat "$work/demo2.out")"
[ -f "$other/syspaths.cfg" ] || fail "no demo in $other"
stop_with_a_live_call "$other" "$port2" QUORIM_DEMO_DIR="$other"
echo ok

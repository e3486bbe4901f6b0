#!/bin/sh
# A real FidoNet mailer calls the board: ifcico dials through a second
# virtual modem whose phone book reaches the board's telnet port, once for
# each handshake (EMSI, YooHoo, FTS-0001). The node tells each from a person
# at answer, logs it, and hands the line to TFIDO through CHAIN1.CMD with
# the handshake's switch. TFIDO is a stand-in that keeps its command file,
# its arguments and the first bytes the mailer sends it on the line.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
ifcico=/usr/lib/ifmail/ifcico
[ -x "$ifcico" ] || { echo "ifcico is not installed"; exit 77; }
name=fd
. "$here/board_lib.sh"
install_board
sed -i 's/^detectFidoCallers = 0/detectFidoCallers = 1/' "$main/quorim.conf"
grep -q '^detectFidoCallers = 1' "$main/quorim.conf" || fail "detectFidoCallers not set"

# The system's programs, and TFIDO, which is not built yet.
standins="$work/standins"
mkdir -p "$standins"
for f in "$bin"/*; do ln -s "$f" "$standins/"; done
cat >"$standins/tfido" <<EOF
#!/bin/sh
n=\$(cat "$work/calls" 2>/dev/null || echo 0); n=\$((n + 1)); echo \$n >"$work/calls"
cp CHAIN1.CMD "$work/chain\$n"
echo "\$*" >"$work/args\$n"
timeout 5 dd bs=1 count=40 of="$work/line\$n" 2>/dev/null || true
touch "$work/done\$n"
EOF
chmod +x "$standins/tfido"
QUORIM_BIN=$standins
export QUORIM_BIN
run_board 22000

# ifcico's modem: a virtual modem of its own on a port number of its own
# (ifcico locks /var/lock/LCK..<name>).
modem="$work/modem"
mkdir -p "$modem"
com=$((1000 + $$ % 30000))
echo "555-0102 127.0.0.1:$port telnet" >"$modem/phone.book"
"$bin/vmodem" --dir "$modem" --port "$com:0" --phonebook "$modem/phone.book" --log "$modem/vmodem.log" \
  >"$modem/ready" 2>&1 &
vmodem_pid=$!
# ifcico runs the call in a child of its own: both are stopped.
ifcico_pid=
stop_ifcico() {
  [ -n "$ifcico_pid" ] || return 0
  for c in $(pgrep -P "$ifcico_pid"); do kill -KILL "$c" 2>/dev/null || true; done
  kill -KILL "$ifcico_pid" 2>/dev/null || true
}
trap 'stop_ifcico; kill $vmodem_pid 2>/dev/null || true; cleanup' EXIT
i=0
while [ ! -e "$modem/COM$com" ] && [ "$i" -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
[ -e "$modem/COM$com" ] || fail "ifcico's modem did not come up: $(cat "$modem/ready")"

cat >"$work/nodelist.001" <<'EOF'
;A test nodelist
Zone,2,Test_Zone,Nowhere,Zone_Cord,-Unpublished-,9600,CM,XA
Host,999,Test_Net,Nowhere,Net_Cord,-Unpublished-,9600,CM,XA
,1,Node_A,Nowhere,Sysop_A,-Unpublished-,9600,CM,XA
,2,Node_B,Nowhere,Sysop_B,-Unpublished-,9600,CM,XA
EOF
# Each call: ifcico's options pick the handshake it starts.
call() { # n options
  a="$work/A$1"  # an outbound of its own: a killed ifcico leaves its lock there
  mkdir -p "$a/outb"
  cat >"$a/cfg" <<EOF
logfile     $a/log
debugfile   $a/debug
verbose     0
address     2:999/1@fidonet
password    2:999/2 SECRET
inbound     $a/in
listinbound $a/in.list
protinbound $a/in.prot
outbound    $a/outb
public      $a/pub
nodelist    $work/nodelist
sequencer   $a/seq
options     $2
Name        Node_A
Location    Nowhere
SysOp       Sysop A
Phone       -Unpublished-
Speed       9600
Flags       CM,XA
ModemPort   $modem/COM$com
ModemReset  ATZ\r
ModemDial   ATDT\T\r
ModemOK     OK
ModemConnect CONNECT
ModemError  BUSY
ModemError  NO\sCARRIER
TimeoutReset 3
TimeoutConnect 10
EOF
  /usr/lib/ifmail/ifindex -I "$a/cfg" || fail "ifindex"
  "$ifcico" -I "$a/cfg" -l "$modem/COM$com" -n 555-0102 f2.n999.z2 >"$a/out" 2>&1 &
  ifcico_pid=$!
  # Once TFIDO has had the line the mailer has nothing more to show.
  i=0
  while [ ! -e "$work/done$1" ] && kill -0 $ifcico_pid 2>/dev/null && [ "$i" -lt 600 ]; do
    sleep 0.1; i=$((i + 1))
  done
  stop_ifcico
  wait $ifcico_pid 2>/dev/null || true
  # The line's loop answers the next call once this node has ended.
  i=0
  while [ "$(grep -c "COM1 DTR on" "$main/vmodem.log" || true)" -lt "$1" ] && [ "$i" -lt 200 ]; do
    sleep 0.1; i=$((i + 1))
  done
}
call 1 "NoTcp NoHydra NoJanus"
call 2 "NoTcp NoHydra NoJanus NoEMSI"
call 3 "NoTcp NoHydra NoJanus NoEMSI NoWaZOO"

[ -f "$work/calls" ] || fail "TFIDO never ran; ifcico said: $(tail -n 20 "$work/A1/log" 2>/dev/null)"
log=$(tr -d '\r' <"$main/DATA/bbs.log")
check() { # n log-line switch first-bytes
  echo "$log" | grep -qx "CH 1 $2" || fail "no '$2' in bbs.log: $log"
  [ "$(cat "$work/chain$1")" = "$(printf 'TFIDO 1 %s NETWORKID=4\r' "$3")" ] ||
    fail "CHAIN1.CMD of call $1: $(od -c "$work/chain$1" | head -3)"
  [ "$(cat "$work/args$1")" = "1 $3 NETWORKID=4" ] || fail "TFIDO's arguments: $(cat "$work/args$1")"
  # The mailer goes on with its handshake (or its wake-up, repeated) on the
  # line TFIDO was given.
  od -An -tx1 "$work/line$1" | tr -d ' \n' | grep -q "$4" ||
    fail "call $1: TFIDO did not get the mailer's bytes: $(od -c "$work/line$1" | head -5)"
}
check 1 "EMSI Detected" /HOST "$(printf '**EMSI_' | od -An -tx1 | tr -d ' \n')"
check 2 "FTS-0006 (YOOHOO) Detected" /YOOHOO 11f1ae
check 3 "FTS-0001 (TSYNC) Detected" /TSYNCH 11ae
# Nobody got the text login.
if echo "$log" | grep -q "Login:"; then fail "a mailer was logged in: $log"; fi
echo ok

# Sourced by the tests that give the virtual modem telnet ports.
# reserve_ports N sets $reserved to the first of N consecutive ports that
# no process listens on and no other test holds: each is reserved by an
# atomic mkdir under /tmp/quorim-test-ports, and release_ports (at the
# test's exit) gives them back. Tests running at once so never share one.
port_registry=/tmp/quorim-test-ports
mkdir -p "$port_registry" 2>/dev/null || true
rp_mine=""
rp_listening() {  # port: true while a socket listens on it
  rp_hex=$(printf ':%04X' "$1")
  awk -v p="$rp_hex" 'NR > 1 && $4 == "0A" && substr($2, length($2) - 4) == p { found = 1 } END { exit !found }' \
    /proc/net/tcp /proc/net/tcp6 2>/dev/null
}
reserve_ports() {
  rp_tries=0
  while [ "$rp_tries" -lt 500 ]; do
    rp_first=$((20000 + ($$ * 37 + rp_tries * 211) % 40000))
    rp_got=""
    rp_i=0
    while [ "$rp_i" -lt "$1" ]; do
      rp_q=$((rp_first + rp_i))
      if rp_listening "$rp_q" || ! mkdir "$port_registry/$rp_q" 2>/dev/null; then break; fi
      # Its owner: a test that died leaves a reservation the next one frees.
      echo $$ >"$port_registry/$rp_q/pid"
      rp_got="$rp_got $rp_q"
      rp_i=$((rp_i + 1))
    done
    if [ "$rp_i" -eq "$1" ]; then
      rp_mine="$rp_mine$rp_got"
      reserved=$rp_first
      return 0
    fi
    for rp_q in $rp_got; do rm -rf "$port_registry/$rp_q"; done
    # Reservations of tests that are gone are freed for the next try.
    for rp_d in "$port_registry"/*; do
      [ -f "$rp_d/pid" ] || continue
      kill -0 "$(cat "$rp_d/pid")" 2>/dev/null || rm -rf "$rp_d"
    done
    rp_tries=$((rp_tries + 1))
  done
  echo "no free block of $1 ports" >&2
  return 1
}
release_ports() {
  for rp_q in $rp_mine; do rm -rf "$port_registry/$rp_q"; done
  rp_mine=""
}

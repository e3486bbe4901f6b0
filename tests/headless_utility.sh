#!/bin/sh
# A utility run from a script, with no terminal, must not wait for keys and
# must write plain text (no escape sequences) that a script can read.
set -u
bin=${QUORIM_BIN_DIR:?}
out=$(mktemp)
trap 'rm -f "$out"' EXIT

for prog in quorim_console_probe tstring; do
  [ -x "$bin/$prog" ] || continue
  if ! timeout 20 "$bin/$prog" </dev/null >"$out" 2>&1; then
    rc=$?
    # A refusal is fine; hanging (124) or dying on a signal is not.
    if [ "$rc" -eq 124 ] || [ "$rc" -gt 128 ]; then
      echo "$prog: blocked or crashed headless (rc $rc)"
      exit 1
    fi
  fi
  if grep -q "$(printf '\033')" "$out"; then
    echo "$prog: escape sequences in headless output:"
    cat -v "$out"
    exit 1
  fi
  [ -s "$out" ] || { echo "$prog: said nothing headless"; exit 1; }
done
exit 0

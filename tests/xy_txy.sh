#!/bin/sh
# txy's block protocols as programs: against lrzsz (sb, rx) over a socat pty
# pair and pipes, txy against txy for TeLink, Modem7 and Ymodem-G, and a
# carrier cut in each direction that must leave no result line claiming the
# file. Needs QUORIM_BIN_DIR; exits 77 when lrzsz or socat is missing.
TXY="$QUORIM_BIN_DIR/txy"
for tool in sb sx rb rx socat timeout cmp; do
  command -v "$tool" >/dev/null 2>&1 || exit 77
done
[ -x "$TXY" ] || { echo "no txy in $QUORIM_BIN_DIR"; exit 1; }

failed=0
fail() { echo "FAIL: $*"; failed=1; }
fresh() { rm -rf w && mkdir -p w/in w/out && cd w && rm -f p && mkfifo p; }
done_case() { cd ..; }
# Lines of a DSZLOG file: code and size columns.
lines() { [ -f "$1" ] && awk '{print $1, $2}' "$1" | tr -d '\r'; }
# make NAME SIZE: a file of random bytes.
make() { head -c "$2" /dev/urandom > "$1"; }

# 1. sb f1 f2 f3 -> txy -YR over a pty pair: exact sizes, upper-case names.
fresh
make out/f1.txt 1000; make out/f2.bin 33333; make out/f3 1
timeout 120 socat EXEC:"sb -q out/f1.txt out/f2.bin out/f3",pty,raw,echo=0 \
  EXEC:"env DSZLOG=r.log $TXY 1 /N -YR in/",pty,raw,echo=0 2>/dev/null
cmp -s out/f1.txt in/F1.TXT || fail "sb to -YR: F1.TXT"
cmp -s out/f2.bin in/F2.BIN || fail "sb to -YR: F2.BIN"
cmp -s out/f3 in/F3 || fail "sb to -YR: F3"
[ "$(lines r.log)" = "$(printf 'R 1000\nR 33333\nR 1')" ] || fail "sb to -YR: log $(lines r.log)"
done_case

# 2. txy -KS -> rx -c over pipes: the 1000-byte file arrives in one 1k block,
#    filled with SUB.
fresh
make out/k.bin 1000
(DSZLOG=s.log timeout 60 "$TXY" 1 /N -KS out/k.bin < p) | (cd in && exec timeout 60 rx -q -c k.bin > ../p) 2>/dev/null
head -c 1000 in/k.bin | cmp -s - out/k.bin || fail "-KS to rx: data"
[ "$(tail -c 24 in/k.bin | od -An -tx1 | tr -d ' \n')" = "$(printf '1a%.0s' $(seq 24))" ] || fail "-KS to rx: SUB fill"
[ "$(lines s.log)" = "S 1024" ] || fail "-KS to rx: log $(lines s.log)"
done_case

# 3. sb -k -> txy -GR (Ymodem-G) over pipes.
fresh
make out/g.bin 200000
(timeout 60 sb -q -k out/g.bin < p) 2>/dev/null | (DSZLOG=r.log timeout 60 "$TXY" 1 /N -GR in/ > p)
cmp -s out/g.bin in/G.BIN || fail "sb to -GR: data"
[ "$(lines r.log)" = "R 200000" ] || fail "sb to -GR: log $(lines r.log)"
done_case

# 4. txy against txy: Ymodem-G, TeLink, Modem7 (pipes and a pty pair).
for pair in "-GS out/a.bin|-GR in/" "-TS out/a.bin|-TR in/" "-7S @list|-7R in/"; do
  fresh
  make out/a.bin 70001; make out/readme.txt 1500
  printf '%s\n%s\n' "$PWD/out/a.bin" "$PWD/out/readme.txt" > list
  send=${pair%|*}; recv=${pair#*|}
  if [ "$send" = "-7S @list" ]; then
    timeout 120 socat EXEC:"env DSZLOG=s.log $TXY 1 /N $send",pty,raw,echo=0 \
      EXEC:"env DSZLOG=r.log $TXY 1 /N $recv",pty,raw,echo=0 2>/dev/null
    cmp -s out/readme.txt in/README.TXT || fail "$send: README.TXT"
    want_r=$(printf 'R 70001\nR 1500'); want_s=$(printf 'S 70016\nS 1536')
  else
    (DSZLOG=s.log timeout 60 "$TXY" 1 /N $send < p) | (DSZLOG=r.log timeout 60 "$TXY" 1 /N $recv > p)
    want_r="R 70001"; want_s="S $([ "$send" = "-GS out/a.bin" ] && echo 70656 || echo 70016)"
  fi
  cmp -s out/a.bin in/A.BIN || fail "$send: A.BIN"
  [ "$(lines r.log)" = "$want_r" ] || fail "$send: receive log $(lines r.log)"
  [ "$(lines s.log)" = "$want_s" ] || fail "$send: send log $(lines s.log)"
  done_case
done

# 5. The carrier goes mid-file: no line may claim the file.
fresh
make out/big.bin 300000
# (dd passes bytes on at once, head would hold them; sb keeps retrying on a
# dead line: its timeout only bounds the wait.)
(timeout 5 sb -q -k out/big.bin < p) 2>/dev/null | dd bs=1 count=60000 status=none | (DSZLOG=r.log timeout 60 "$TXY" 1 /N -YR in/ > p)
[ -s r.log ] && fail "cut while receiving: $(lines r.log)"
[ -s in/BIG.BIN ] || fail "cut while receiving: the transfer never started"
[ -f in/BIG.BIN ] && [ "$(wc -c < in/BIG.BIN)" -ge 300000 ] && fail "cut while receiving: whole file?"
done_case
fresh
make out/big.bin 300000
(DSZLOG=s.log timeout 60 "$TXY" 1 /N -YS out/big.bin < p) | (cd in && timeout 20 rb -q 2>/dev/null | dd bs=1 count=40 status=none > ../p)
[ -s s.log ] && fail "cut while sending: $(lines s.log)"
ls in | grep -qi big.bin || fail "cut while sending: the transfer never started"
done_case

rm -rf w
exit $failed

# The demo board's door: guess a number from 1 to 100 in seven tries.
# The board runs it through /bin/sh in its main directory with the caller's
# line as standard input and output (raw: nothing is echoed, CR ends a
# line) and the channel's work directory, which holds the drop files, as $1.
dir=${1:-./}
name=$(sed -n 10p "${dir}DOOR.SYS" 2>/dev/null | tr -d '\r')
left=$(sed -n 19p "${dir}DOOR.SYS" 2>/dev/null | tr -d '\r')
[ -n "$name" ] || name="caller"

# One line from the caller, echoed as typed; Backspace erases. Ends at CR,
# or when the line is gone (then $gone is set).
gone=""
read_line() {
  line=""
  while :; do
    c=$(dd bs=1 count=1 2>/dev/null | od -An -tu1 | tr -d ' ')
    case "$c" in
      "") gone=1; break ;;
      13) break ;;
      8 | 127) if [ -n "$line" ]; then line=${line%?}; printf '\b \b'; fi ;;
      4[89] | 5[0-7]) d=$((c - 48)); line="$line$d"; printf '%s' "$d" ;;
      *) ;;
    esac
  done
  printf '\r\n'
}

secret=$(($(od -An -N2 -tu2 /dev/urandom | tr -d ' ') % 100 + 1))
printf '\r\n  Guess the number, %s! (%s minutes left on the board)\r\n' "$name" "${left:-?}"
printf '  I am thinking of a number from 1 to 100. You have seven tries.\r\n\r\n'
try=1
while [ "$try" -le 7 ]; do
  printf '  Try %s: ' "$try"
  read_line
  [ -n "$gone" ] && exit 0
  [ -n "$line" ] || continue
  if [ "$line" -lt "$secret" ]; then
    printf '  Higher.\r\n'
  elif [ "$line" -gt "$secret" ]; then
    printf '  Lower.\r\n'
  else
    printf '  %s it is: you got it in %s.\r\n\r\n' "$secret" "$try"
    exit 0
  fi
  try=$((try + 1))
done
printf '  It was %s. Better luck next time.\r\n\r\n' "$secret"

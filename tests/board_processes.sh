# Sourced by the tests that stop a whole board. board_processes DIR GROUPS
# prints every process of the board in DIR: each member of the process
# groups GROUPS (from its run-board.pids) and whatever works in DIR,
# zombies aside; none may be left when run-board --stop returns.
board_processes() {
  bp_dir=$1
  bp_groups=$2
  for p in /proc/[0-9]*; do
    stat=$(cat "$p/stat" 2>/dev/null) || continue
    rest=${stat##*) }
    # shellcheck disable=SC2086
    set -- $rest
    [ "$1" = Z ] && continue
    for g in $bp_groups; do
      [ "$3" = "$g" ] && { echo "${p#/proc/}"; continue 2; }
    done
    case "$(readlink "$p/cwd" 2>/dev/null)" in "$bp_dir" | "$bp_dir"/*) echo "${p#/proc/}" ;; esac
  done
}

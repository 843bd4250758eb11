#!/usr/bin/env bash
# The network lab: site hosts in network namespaces behind shaped, lossy and
# breaking links, and a console in a namespace of its own. Needs root.
#
#   lab/lab.sh BUILD_DIR [SCENARIO...]   run the scenarios (all of them by default)
#   lab/lab.sh BUILD_DIR --list          list the scenarios
#   lab/lab.sh BUILD_DIR --cleanup       remove what a crashed run left behind
#
# Each scenario runs in a process of its own, with a namespace prefix of its own, and
# removes every namespace and process it made when it ends, however it ends (a
# Ctrl-C, a SIGTERM, a failure). Its figures are also kept in BUILD_DIR/lab/SCENARIO.txt.
set -euo pipefail

lab_home=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
lab_repo=$(dirname "$lab_home")
lab_tools="$lab_home/tools"

for part in common profiles hosts links measure; do
  # shellcheck source=/dev/null
  source "$lab_home/lib/$part.sh"
done

# The scenarios, in the order a full run takes them; "short" is the check that
# ./run test runs, and is not part of a full run.
lab_scenarios=(profiles fleet cuts integrity dialup rollout caps retries delta deltamix compress allchanged resume)
lab_all_scenarios=("${lab_scenarios[@]}" short)

scenario_about() {
  sed -n 's/^# about: //p' "$lab_home/scenarios/$1.sh"
}

list() {
  local s
  for s in "${lab_all_scenarios[@]}"; do
    printf '  %-10s %s\n' "$s" "$(scenario_about "$s")"
  done
}

known() {
  local s
  for s in "${lab_all_scenarios[@]}"; do [ "$s" = "$1" ] && return 0; done
  return 1
}

# Runs one scenario in this process: `lab.sh BUILD_DIR --one NAME LOGFILE`; what it
# prints goes to LOGFILE too.
run_one() {
  local name=$1
  exec > >(exec tee "$2") 2>&1
  # shellcheck source=/dev/null
  source "$lab_home/scenarios/$name.sh"
  lab_begin
  say "== lab: $name: $(scenario_about "$name")"
  "scenario_$name"
}

# Runs one scenario in a process of its own, in a process group of its own: a
# Ctrl-C (or a SIGINT or SIGTERM sent to this process alone) is handed to it, and
# this waits while it removes what it made.
run_child() {
  local name=$1 pid rc
  set -m
  "${BASH_SOURCE[0]}" "$lab_build" --one "$name" "$lab_build/lab/$name.txt" &
  pid=$!
  set +m
  trap 'lab_stopped=130; kill -INT '"$pid"' 2>/dev/null || true' INT
  trap 'lab_stopped=143; kill -TERM '"$pid"' 2>/dev/null || true' TERM
  while :; do
    set +e
    wait "$pid"
    rc=$?
    set -e
    # A trap ends the wait early; the scenario may still be cleaning up.
    if [ "$rc" -gt 128 ] && kill -0 "$pid" 2>/dev/null; then continue; fi
    break
  done
  trap - INT TERM
  return "$rc"
}

main() {
  [ $# -ge 1 ] || { sed -n '5,8p' "${BASH_SOURCE[0]}" >&2; exit 2; }
  lab_build=$(cd "$1" 2>/dev/null && pwd || printf %s "$1")
  lab_bin="$lab_build/bin"
  shift
  case "${1:-}" in
    --list) list; return 0 ;;
    --cleanup) lab_require_root; lab_sweep_leftovers; return 0 ;;
    --one) run_one "$2" "$3"; return ;;
  esac
  lab_require_root
  local wanted=("$@") s status=0
  [ ${#wanted[@]} -gt 0 ] || wanted=("${lab_scenarios[@]}")
  for s in "${wanted[@]}"; do
    known "$s" || { echo "lab: no scenario is named \"$s\"; ./run lab --list lists them" >&2; exit 2; }
  done
  mkdir -p "$lab_build/lab"
  lab_stopped=0
  for s in "${wanted[@]}"; do
    local rc=0
    run_child "$s" || rc=$?
    [ "$lab_stopped" = 0 ] || exit "$lab_stopped"
    if [ "$rc" -ne 0 ]; then
      echo "lab: scenario $s failed (status $rc)"
      status=1
    fi
  done
  return $status
}

main "$@"

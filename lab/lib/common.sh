# The lab's run: its namespace prefix, its working folder, what it prints, and the
# cleanup that removes every namespace and process of the run, also after Ctrl-C or
# a failure, and the leftovers of an earlier run that crashed.

# Every namespace of a run is named "bvl" + four hex digits + "-" + its role.
lab_ns_pattern='^bvl[0-9a-f]{4}-'
lab_state_root=${LAB_STATE_ROOT:-/run/brisvane-lab}

say() { printf '%s\n' "$*"; }
note() { printf 'lab: %s\n' "$*" >&2; }
die() {
  printf 'lab: %s\n' "$*" >&2
  exit 1
}

# Exits 0 with one clear line when the lab cannot run here.
lab_require_root() {
  if [ "$(id -u)" -ne 0 ]; then
    say "lab: skipped: the lab needs root (network namespaces, tap devices, nftables)"
    exit 0
  fi
  local tool
  for tool in ip nft vde_switch wirefilter python3; do
    command -v "$tool" >/dev/null || die "the lab needs $tool (./run lab installs it)"
  done
}

# Ends the processes of a namespace, by their ids, and removes it.
lab_remove_ns() {
  local ns=$1 pids i
  pids=$(ip netns pids "$ns" 2>/dev/null || true)
  if [ -n "$pids" ]; then
    # shellcheck disable=SC2086
    kill -TERM $pids 2>/dev/null || true
    for i in $(seq 1 30); do
      pids=$(ip netns pids "$ns" 2>/dev/null || true)
      [ -z "$pids" ] && break
      sleep 0.1
    done
    # shellcheck disable=SC2086
    [ -z "$pids" ] || kill -KILL $pids 2>/dev/null || true
  fi
  ip netns del "$ns" 2>/dev/null || true
}

# Whether the process is alive: a killed one may stay a zombie a while, and kill -0
# still finds it.
lab_alive() {
  local state
  state=$(ps -o stat= -p "$1" 2>/dev/null || true)
  [ -n "$state" ] && [ "${state#Z}" = "$state" ]
}

# Removes namespaces of lab runs whose run has ended without cleaning up.
lab_sweep_leftovers() {
  local ns id owner
  for ns in $(ip netns list 2>/dev/null | awk '{print $1}' | grep -E "$lab_ns_pattern" || true); do
    id=${ns%%-*}
    owner=$(cat "$lab_state_root/$id/owner" 2>/dev/null || true)
    if [ -n "$owner" ] && lab_alive "$owner"; then continue; fi
    note "removing $ns, left over by an earlier run"
    lab_remove_ns "$ns"
  done
  for id in $(ls "$lab_state_root" 2>/dev/null || true); do
    owner=$(cat "$lab_state_root/$id/owner" 2>/dev/null || true)
    if [ -n "$owner" ] && lab_alive "$owner"; then continue; fi
    rm -rf "${lab_state_root:?}/$id"
  done
}

lab_cleaned=0
lab_cleanup() {
  [ "$lab_cleaned" = 1 ] && return 0
  lab_cleaned=1
  trap '' INT TERM PIPE
  # Background helpers of this shell (commands under way, cut schedules) go first.
  local job jobs_left
  jobs_left=$(jobs -p)
  for job in $jobs_left; do kill -TERM "$job" 2>/dev/null || true; done
  local ns
  for ns in $(ip netns list 2>/dev/null | awk '{print $1}' | grep "^$lab_prefix" || true); do
    lab_remove_ns "$ns"
  done
  # Those jobs only: a bare wait would also wait for the tee of this shell's own
  # output, which ends only when this shell does.
  for job in $jobs_left; do wait "$job" 2>/dev/null || true; done
  rm -rf "${lab_run:?}"
}

# Starts a run: its prefix and folder, and the traps that end it cleanly.
lab_begin() {
  lab_require_root
  mkdir -p "$lab_state_root"
  chmod 0700 "$lab_state_root"
  lab_sweep_leftovers
  local id
  id=bvl$(od -An -N2 -tx1 /dev/urandom | tr -d ' \n')
  lab_prefix="$id-"
  lab_run="$lab_state_root/$id"
  mkdir -p "$lab_run"
  echo $$ > "$lab_run/owner"
  trap 'lab_cleanup' EXIT
  trap 'note "interrupted: removing the lab"; lab_cleanup; exit 130' INT
  trap 'note "stopped: removing the lab"; lab_cleanup; exit 143' TERM
}

# Runs a command and waits for it, so that a Ctrl-C or SIGTERM is acted on at once:
# bash runs a trap only once a command in the foreground has ended, but at once
# during a wait. The command's status is lab_fg's.
lab_fg() {
  "$@" <&0 &
  wait $!
}

# Waits (at most SECONDS) until a command succeeds.
lab_wait_until() {
  local seconds=$1
  shift
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}

# Prints a number with a fixed count of decimals: fmt VALUE DECIMALS
fmt() { LC_ALL=C printf "%.${2:-1}f" "$1"; }
# Floating-point arithmetic, printed with a fixed count of decimals: calc EXPR [DECIMALS]
calc() { python3 -c "print(f'{($1):.${2:-3}f}')"; }

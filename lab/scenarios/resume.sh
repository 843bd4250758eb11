# about: resume after breaks, restarts and a long outage (about 25 minutes): 20 MiB over rural with 10 cuts past the site's keep-alive, the same with the site and the console restarted, a modem link down for 20 minutes with --retry-for longer and shorter than that

lab_resume_profile=${LAB_RESUME_PROFILE:-rural}
lab_resume_bytes=${LAB_RESUME_BYTES:-20971520}
lab_resume_cuts=${LAB_RESUME_CUTS:-10}
# Past the site's keep-alive (30 s idle, then 3 probes 10 s apart): each cut ends the
# session on both ends, so every one is a break that the transfer must resume from.
lab_resume_cut=${LAB_RESUME_CUT:-70}
lab_resume_retry_for=${LAB_RESUME_RETRY_FOR:-1h}
lab_resume_modem_bytes=${LAB_RESUME_MODEM_BYTES:-262144}
lab_resume_outage=${LAB_RESUME_OUTAGE:-1200}
# --retry-for of the modem pushes: half as long again as the outage, and half of it.
lab_resume_long_retry=$((lab_resume_outage * 3 / 2))
lab_resume_short_retry=$((lab_resume_outage / 2))
# The goals: wire bytes against the package, and time against an unbroken push's
# plus the outages.
lab_resume_wire_goal=1.03
lab_resume_time_goal=1.1

# host  profile  case
lab_resume_cases=(
  "1 rural unbroken"
  "2 rural breaks"
  "3 rural restarts"
  "4 modem outage-long"
  "5 modem outage-short"
)

# The folder where a case keeps what it measured.
lab_resume_dir() { printf '%s/resume-%s' "$lab_run" "$1"; }

# lab_resume_cuts_on I TOTAL CUTS SECONDS: cuts host I's link CUTS times, when its
# wire has carried 1/(CUTS+1), 2/(CUTS+1)... of TOTAL bytes, each for SECONDS. Each
# cut leaves cut-K.down while it lasts and a line "K START END" in cuts.txt.
lab_resume_cuts_on() {
  local i=$1 total=$2 cuts=$3 seconds=$4 dir start k threshold down up
  dir=$(lab_resume_dir "$i")
  start=$(lab_wire_bytes "$i")
  for k in $(seq 1 "$cuts"); do
    threshold=$((total * k / (cuts + 1)))
    until [ $(($(lab_wire_bytes "$i") - start)) -ge "$threshold" ]; do sleep 0.2; done
    lab_link_cut "$i"
    down=$(date +%s.%N)
    : >"$dir/cut-$k.down"
    say "   cut $k: down at $(($(lab_wire_bytes "$i") - start)) bytes on the wire, for $seconds s"
    sleep "$seconds"
    lab_link_restore "$i"
    up=$(date +%s.%N)
    rm -f "$dir/cut-$k.down"
    printf '%s %s %s\n' "$k" "$down" "$up" >>"$dir/cuts.txt"
  done
}

# The seconds the link of host I was cut, in all, as the lab timed them.
lab_resume_outages() {
  awk '{ s += $3 - $2 } END { printf "%.2f\n", s }' "$(lab_resume_dir "$1")/cuts.txt" 2>/dev/null || echo 0
}

# lab_resume_console I LOG [push options]: starts a console push to host I in the
# background, its log in LOG; sets console_pid.
lab_resume_console() {
  local i=$1 log=$2
  shift 2
  local dir
  dir=$(lab_console_dir)
  mkdir -p "$dir/root"
  lab_console_exec "$dir" "$lab_bin/brisvane" console push --site "$(lab_host_ip "$i"):$lab_site_port" \
    --package "$lab_resume_package" --yes "$@" </dev/null >"$log" 2>&1 &
  console_pid=$!
}

# Waits for the console, at most SECONDS; a console still running then is a hang,
# ended with SIGKILL and reported as status 124. Sets console_rc.
lab_resume_wait_console() {
  local seconds=$1 deadline=$((SECONDS + $1))
  while lab_alive "$console_pid"; do
    if [ "$SECONDS" -ge "$deadline" ]; then
      say "   the console was still running after $seconds s: ended"
      kill -KILL "$console_pid" 2>/dev/null || true
      wait "$console_pid" 2>/dev/null || true
      console_rc=124
      return
    fi
    sleep 0.2
  done
  set +e
  wait "$console_pid"
  console_rc=$?
  set -e
}

# Writes a case's figures: STATUS SECONDS WIRE to result.txt.
lab_resume_result() {
  printf '%s %s %s\n' "$2" "$3" "$4" >"$(lab_resume_dir "$1")/result.txt"
}

# The tries that ended busy, in all of a case's console logs.
lab_resume_busy() { cat "$(lab_resume_dir "$1")"/console-*.log | grep -c 'busy with another console' || true; }

# One push, with --retry-for, beside a cut schedule (CUTS cuts of SECONDS; 0 cuts
# for none); the console's time limit is BOUND seconds.
lab_resume_case_cuts() {
  local i=$1 total=$2 cuts=$3 seconds=$4 bound=$5
  shift 5
  local dir start before cutter=""
  dir=$(lab_resume_dir "$i")
  before=$(lab_wire_bytes "$i")
  start=$(date +%s.%N)
  if [ "$cuts" -gt 0 ]; then
    lab_resume_cuts_on "$i" "$total" "$cuts" "$seconds" &
    cutter=$!
  fi
  lab_resume_console "$i" "$dir/console-1.log" "$@"
  lab_resume_wait_console "$bound"
  local end
  end=$(date +%s.%N)
  if [ -n "$cutter" ]; then
    kill "$cutter" 2>/dev/null || true
    wait "$cutter" 2>/dev/null || true
    lab_link_is_cut "$i" && lab_link_restore "$i"
  fi
  lab_resume_result "$i" "$console_rc" "$(calc "$end - $start" 2)" $(($(lab_wire_bytes "$i") - before))
}

# Waits until host I's wire has carried BYTES since BEFORE and its link is up; false
# when the console ended first.
lab_resume_at() {
  local i=$1 before=$2 bytes=$3
  until [ $(($(lab_wire_bytes "$i") - before)) -ge "$bytes" ] && ! lab_link_is_cut "$i"; do
    lab_alive "$console_pid" || return 1
    sleep 0.2
  done
}

# The push with ten cuts, and beside them: the console killed (SIGKILL) in the middle
# of the third cut and started again at once; the site killed (SIGKILL) between the
# fifth and sixth cut and started again at once; the console killed again between
# the seventh and eighth, with the link up, and started again at once.
lab_resume_case_restarts() {
  local i=$1 total=$2 cuts=$3 seconds=$4 bound=$5
  shift 5
  local dir start before cutter n=1 deadline=$((SECONDS + bound))
  dir=$(lab_resume_dir "$i")
  before=$(lab_wire_bytes "$i")
  start=$(date +%s.%N)
  lab_resume_cuts_on "$i" "$total" "$cuts" "$seconds" &
  cutter=$!
  lab_resume_console "$i" "$dir/console-$n.log" "$@"

  # In the third cut.
  until [ -e "$dir/cut-3.down" ] || ! lab_alive "$console_pid"; do sleep 0.2; done
  sleep "$(calc "$seconds / 2" 1)"
  if lab_alive "$console_pid"; then
    kill -KILL "$console_pid"
    wait "$console_pid" 2>/dev/null || true
    say "   console $n killed (SIGKILL) in the middle of cut 3, at $(($(lab_wire_bytes "$i") - before)) bytes on the wire; a new one started at once"
    n=$((n + 1))
    lab_resume_console "$i" "$dir/console-$n.log" "$@"
  fi

  # Between the fifth and the sixth cut.
  if lab_resume_at "$i" "$before" $((total * 11 / 2 / (cuts + 1))); then
    kill -KILL "$(cat "$(lab_host_dir "$i")/site.pid")"
    wait "$(cat "$(lab_host_dir "$i")/site.pid")" 2>/dev/null || true
    say "   site killed (SIGKILL) at $(($(lab_wire_bytes "$i") - before)) bytes on the wire; started again at once"
    lab_site_start "$i"
  fi

  # Between the seventh and the eighth cut, the link up.
  if lab_resume_at "$i" "$before" $((total * 15 / 2 / (cuts + 1))); then
    kill -KILL "$console_pid"
    wait "$console_pid" 2>/dev/null || true
    say "   console $n killed (SIGKILL) with the link up, at $(($(lab_wire_bytes "$i") - before)) bytes on the wire; a new one started at once"
    n=$((n + 1))
    lab_resume_console "$i" "$dir/console-$n.log" "$@"
  fi
  lab_resume_wait_console $((deadline > SECONDS ? deadline - SECONDS : 1))
  local end
  end=$(date +%s.%N)
  kill "$cutter" 2>/dev/null || true
  wait "$cutter" 2>/dev/null || true
  lab_link_is_cut "$i" && lab_link_restore "$i"
  lab_resume_result "$i" "$console_rc" "$(calc "$end - $start" 2)" $(($(lab_wire_bytes "$i") - before))
}

# lab_resume_case I CASE: runs one case; its lines go to the case's log.
lab_resume_case() {
  local i=$1 name=$2 dir
  dir=$(lab_resume_dir "$i")
  # Its cut schedule and console go with it, however it ends: the lab's cleanup ends
  # only the scenario's own jobs.
  trap 'kill $(jobs -p) 2>/dev/null || true' EXIT
  trap 'exit 143' TERM INT
  case "$name" in
    unbroken)
      say "-- host $i: the push unbroken"
      lab_resume_case_cuts "$i" 0 0 0 3600 --retry-for "$lab_resume_retry_for" ;;
    breaks)
      say "-- host $i: $lab_resume_cuts cuts of $lab_resume_cut s, --retry-for $lab_resume_retry_for"
      lab_resume_case_cuts "$i" "$lab_resume_payload" "$lab_resume_cuts" "$lab_resume_cut" 7200 \
        --retry-for "$lab_resume_retry_for" ;;
    restarts)
      say "-- host $i: $lab_resume_cuts cuts of $lab_resume_cut s, the console killed twice (once in a cut), the site once"
      lab_resume_case_restarts "$i" "$lab_resume_payload" "$lab_resume_cuts" "$lab_resume_cut" 7200 \
        --retry-for "$lab_resume_retry_for" ;;
    outage-long | outage-short)
      local retry=$lab_resume_long_retry
      [ "$name" = outage-long ] || retry=$lab_resume_short_retry
      say "-- host $i: the link down for $lab_resume_outage s half-way, --retry-for ${retry}s"
      # The console is a hang once it runs 5 minutes past its --retry-for.
      lab_resume_case_cuts "$i" "$lab_resume_modem_payload" 1 "$lab_resume_outage" $((retry + 300)) \
        --retry-for "${retry}s" ;;
  esac
}

scenario_resume() {
  lab_net_up
  lab_hosts_add ${#lab_resume_cases[@]}
  local c i profile name
  for c in "${lab_resume_cases[@]}"; do
    read -r i profile name <<<"$c"
    [ "$profile" = rural ] && profile=$lab_resume_profile
    lab_link_start "$i" "$profile"
    lab_site_start "$i"
    mkdir -p "$(lab_resume_dir "$i")"
  done
  lab_sites_wait 1 ${#lab_resume_cases[@]}
  say "links: $(lab_profile_text "$lab_resume_profile"); $(lab_profile_text modem)"
  lab_resume_package="$lab_run/package"
  lab_make_package "$lab_resume_package" "$lab_resume_bytes"
  lab_resume_payload=$(lab_package_bytes "$lab_resume_package")
  local modem_package="$lab_run/package-modem"
  lab_make_package "$modem_package" "$lab_resume_modem_bytes"
  lab_resume_modem_payload=$(lab_package_bytes "$modem_package")
  say "packages: $lab_resume_payload bytes ($lab_resume_profile), $lab_resume_modem_payload bytes (modem)"
  say "machine load at the start: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) cores)"

  local pids=()
  for c in "${lab_resume_cases[@]}"; do
    read -r i profile name <<<"$c"
    local package=$lab_resume_package
    [ "$profile" = modem ] && package=$modem_package
    (lab_console_name=console-$i lab_resume_package=$package lab_resume_case "$i" "$name") \
      >"$(lab_resume_dir "$i")/case.txt" 2>&1 &
    pids+=($!)
  done
  local pid
  for pid in "${pids[@]}"; do wait "$pid" || true; done
  # The consoles' and sites' logs, kept beside the figures.
  local keep="$lab_build/lab/resume-logs"
  rm -rf "$keep"
  mkdir -p "$keep"
  for c in "${lab_resume_cases[@]}"; do
    read -r i profile name <<<"$c"
    cp -R "$(lab_resume_dir "$i")" "$keep/$name"
    cp "$(lab_host_dir "$i")/site.log" "$keep/$name/site.log"
  done
  for c in "${lab_resume_cases[@]}"; do
    read -r i profile name <<<"$c"
    say ""
    cat "$(lab_resume_dir "$i")/case.txt"
  done
  say ""
  say "machine load at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
  lab_resume_judge
  say "lab checks: $lab_checks_passed passed, $lab_checks_failed failed"
  [ "$lab_checks_failed" = 0 ]
}

# Reads host I's result: sets r_rc r_seconds r_wire.
lab_resume_read() { read -r r_rc r_seconds r_wire <"$(lab_resume_dir "$1")/result.txt"; }

lab_resume_judge() {
  local base_seconds base_wire i outages allowed
  lab_resume_read 1
  base_seconds=$r_seconds
  base_wire=$r_wire
  say "$(printf '%-15s %6s %10s %10s %9s %10s %9s %11s %5s' case status 'wire B' 'wire/pkg' 'wire/unbr' 'outages s' 'time s' 'time/allowd' busy)"
  for c in "${lab_resume_cases[@]}"; do
    read -r i profile name <<<"$c"
    lab_resume_read "$i"
    local payload=$lab_resume_payload
    [ "$profile" = modem ] && payload=$lab_resume_modem_payload
    outages=$(lab_resume_outages "$i")
    local vs_unbroken=- vs_allowed=-
    if [ "$profile" != modem ]; then
      vs_unbroken=$(calc "$r_wire / $base_wire" 3)
      vs_allowed=$(calc "$r_seconds / ($base_seconds + $outages)" 3)
    fi
    say "$(printf '%-15s %6s %10s %10s %9s %10s %9s %11s %5s' "$name" "$r_rc" "$r_wire" "$(calc "$r_wire / $payload" 3)" \
      "$vs_unbroken" "$outages" "$r_seconds" "$vs_allowed" "$(lab_resume_busy "$i")")"
  done
  say ""
  local modem_package="$lab_run/package-modem"
  for c in "${lab_resume_cases[@]}"; do
    read -r i profile name <<<"$c"
    lab_resume_read "$i"
    local payload=$lab_resume_payload
    outages=$(lab_resume_outages "$i")
    case "$name" in
      unbroken | breaks | restarts)
        lab_check "$name: status 0 and installed exactly" \
          eval 'test "$r_rc" = 0 && lab_installed_exactly "$i" "$lab_resume_package"'
        lab_check "$name: no try refused as busy" test "$(lab_resume_busy "$i")" = 0
        if [ "$name" != unbroken ]; then
          lab_check "$name: wire bytes $r_wire at most $lab_resume_wire_goal x the unbroken push's $base_wire" \
            python3 -c "import sys; sys.exit(0 if $r_wire <= $lab_resume_wire_goal * $base_wire else 1)"
          lab_check "$name: wire bytes $r_wire at most $lab_resume_wire_goal x the package's $payload" \
            python3 -c "import sys; sys.exit(0 if $r_wire <= $lab_resume_wire_goal * $payload else 1)"
          allowed=$(calc "$lab_resume_time_goal * ($base_seconds + $outages)" 1)
          lab_check "$name: $r_seconds s at most $lab_resume_time_goal x (unbroken $base_seconds s + outages $outages s) = $allowed s" \
            python3 -c "import sys; sys.exit(0 if $r_seconds <= $allowed else 1)"
        fi ;;
      outage-long)
        lab_check "$name: resumed and installed exactly within --retry-for ${lab_resume_long_retry}s (status $r_rc, $r_seconds s)" \
          eval 'test "$r_rc" = 0 && lab_installed_exactly "$i" "$modem_package"'
        lab_check "$name: wire bytes $r_wire at most 1.5 x the package's $lab_resume_modem_payload (not sent again from zero)" \
          python3 -c "import sys; sys.exit(0 if $r_wire <= 1.5 * $lab_resume_modem_payload else 1)" ;;
      outage-short)
        local log
        log="$(lab_resume_dir "$i")/console-1.log"
        lab_check "$name: ended with status $r_rc (not 0, not a hang) after $r_seconds s" \
          eval 'test "$r_rc" != 0 && test "$r_rc" != 124'
        lab_check "$name: it said it gave up after --retry-for: $(grep -o 'gave up after [0-9]* tr[a-z]*' "$log" | tail -n 1)" \
          grep -q 'gave up after' "$log"
        lab_check "$name: it ended within a minute of --retry-for ${lab_resume_short_retry}s" \
          python3 -c "import sys; sys.exit(0 if $r_seconds <= $lab_resume_short_retry + 60 else 1)"
        lab_check "$name: the site installed nothing" eval '! lab_installed_exactly "$i" "$modem_package"' ;;
    esac
  done
}

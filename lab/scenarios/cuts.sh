# about: a link cut for 30 s mid-push, one that drops 10 times in a push, one cut past the site's keep-alive: outcomes, and wire bytes until installed

# Three hosts on the same profile, each with its own way of breaking, pushed at once.
lab_cuts_profile=${LAB_CUTS_PROFILE:-rural}
lab_cuts_push_seconds=${LAB_CUTS_PUSH_SECONDS:-60}
# name          cut seconds  cuts
lab_cuts_cases=(
  "cut-30s      30           1"
  "drops-10x5s  5            10"
  "cut-90s      90           1"
)

scenario_cuts() {
  lab_net_up
  lab_hosts_add ${#lab_cuts_cases[@]}
  local i
  for i in $(seq 1 ${#lab_cuts_cases[@]}); do
    lab_link_start "$i" "$lab_cuts_profile"
    lab_site_start "$i"
  done
  lab_sites_wait 1 ${#lab_cuts_cases[@]}
  say "links: $(lab_profile_text "$lab_cuts_profile")"
  local rates=()
  for i in $(seq 1 ${#lab_cuts_cases[@]}); do
    lab_measure_link "$i" 15
    say "host $i: $(lab_measured_text)"
    rates+=("$m_rate")
  done
  # One package for all, sized from the slowest measured rate.
  local rate
  rate=$(printf '%s\n' "${rates[@]}" | sort -n | head -n 1)
  local package="$lab_run/package"
  lab_make_package "$package" $((rate * lab_cuts_push_seconds))
  local payload
  payload=$(lab_package_bytes "$package")
  say "package: $payload bytes ($(calc "$payload / $rate" 1) s at the slowest measured rate)"

  # The three cases at once, each in the background, each reporting to its own file,
  # each console in a folder of its own (see lab_console_dir).
  i=0
  local c name seconds cuts pids=()
  for c in "${lab_cuts_cases[@]}"; do
    i=$((i + 1))
    read -r name seconds cuts <<<"$c"
    (lab_console_name=console-$i lab_cuts_case "$i" "$name" "$seconds" "$cuts" "$package" "$payload") \
      >"$lab_run/case-$i.txt" 2>&1 &
    pids+=($!)
  done
  local status=0 pid
  for pid in "${pids[@]}"; do wait "$pid" || status=1; done
  say ""
  for i in $(seq 1 ${#lab_cuts_cases[@]}); do cat "$lab_run/case-$i.txt"; say ""; done
  say "$(printf '%-12s %8s %13s %10s %9s  %s' case attempts 'wire B total' 'wire/pkg' 'time s' installed)"
  for i in $(seq 1 ${#lab_cuts_cases[@]}); do sed -n 's/^row: //p' "$lab_run/case-$i.txt"; done
  return $status
}

lab_cuts_case() {
  local i=$1 name=$2 seconds=$3 cuts=$4 package=$5 payload=$6
  say "-- host $i, $name: the link is cut $cuts time(s) for $seconds s during the first push"
  # shellcheck disable=SC2034
  lab_push_hook="lab_cut_schedule $i $payload $seconds $cuts"
  lab_push_until_installed "$i" "$package" 4
  printf '%s' "$pushes_report"
  say "   in all: $pushes_attempts push(es), $pushes_wire bytes on the wire ($(calc "$pushes_wire / $payload" 2) x the package), $pushes_seconds s; installed exactly: $pushes_installed"
  say "row: $(printf '%-12s %8s %13s %10s %9s  %s' "$name" "$pushes_attempts" "$pushes_wire" \
    "$(calc "$pushes_wire / $payload" 2)" "$pushes_seconds" "$pushes_installed")"
  [ "$pushes_installed" = yes ]
}

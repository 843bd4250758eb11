# about: a fleet of sites on mixed links pushed from one console (--all-sites --parallel N): total time against the slowest site alone, memory per session, outcomes

lab_fleet_hosts=${LAB_FLEET_HOSTS:-250}
lab_fleet_parallel=${LAB_FLEET_PARALLEL:-8 32 64}
lab_fleet_bytes=${LAB_FLEET_BYTES:-32768}

# Host I's profile: one in five a modem, two rural lines, two office networks.
lab_fleet_profile() {
  case $(($1 % 5)) in
    0) echo modem ;;
    1 | 2) echo rural ;;
    *) echo lan ;;
  esac
}

# Runs a command for hosts FIRST..LAST, 32 at once: lab_each FIRST LAST FUNCTION.
# Waits for those only: the sites are background jobs of this shell too.
lab_each() {
  local i pids=()
  for i in $(seq "$1" "$2"); do
    "$3" "$i" &
    pids+=($!)
    if [ ${#pids[@]} -ge 32 ]; then
      wait "${pids[@]}" || true
      pids=()
    fi
  done
  [ ${#pids[@]} -eq 0 ] || wait "${pids[@]}" || true
}

lab_fleet_reset() {
  BRISVANE_ROOT="$(lab_host_dir "$1")/root" "$lab_repo/examples/product-v1/install.sh" "$lab_bin/brisvane" >/dev/null
}

lab_fleet_check() {
  if lab_installed_exactly "$1" "$lab_fleet_package"; then : >"$lab_run/exact-$1"; else rm -f "$lab_run/exact-$1"; fi
}

# Each host's wire counter, a line each.
lab_fleet_wires() {
  local i
  for i in $(seq 1 "$lab_fleet_hosts"); do lab_wire_bytes "$i"; done
}

# lab_fleet_wire_report BEFORE AFTER PAYLOAD: the wire bytes of each profile's sites
# per site and against the package, from two lab_fleet_wires files.
lab_fleet_wire_report() {
  local i profiles=()
  for i in $(seq 1 "$lab_fleet_hosts"); do profiles+=("$(lab_fleet_profile "$i")"); done
  printf '%s\n' "${profiles[@]}" | paste - "$1" "$2" | awk -v payload="$3" '
    { bytes[$1] += $3 - $2; sites[$1]++ }
    END { for (p in bytes) printf "   %s: %d bytes per site (%.3f x the package)\n", p, bytes[p] / sites[p], bytes[p] / sites[p] / payload }' | sort
}

scenario_fleet() {
  local n=$lab_fleet_hosts i p start
  start=$SECONDS
  lab_net_up
  lab_hosts_add "$n"
  for i in $(seq 1 "$n"); do lab_link_start "$i" "$(lab_fleet_profile "$i")"; done
  for i in $(seq 1 "$n"); do lab_site_start "$i"; done
  lab_sites_wait 1 "$n"
  for i in $(seq 1 "$n"); do
    # The site list keeps 15 bytes of an address: the port is the default one.
    lab_console "$lab_bin/brisvane" console sites add "h$i" "$(lab_host_ip "$i")" >/dev/null
  done
  local counts=""
  for p in modem rural lan; do
    local c=0
    for i in $(seq 1 "$n"); do [ "$(lab_fleet_profile "$i")" = "$p" ] && c=$((c + 1)); done
    counts+=" $c $p,"
  done
  say "$n hosts (${counts%,}), each with its site, in the console's site list: set up in $((SECONDS - start)) s"

  # One host of each profile measured; the links of a profile are alike.
  local slowest="" slowest_rate=0
  for p in modem rural lan; do
    for i in $(seq 1 "$n"); do [ "$(lab_fleet_profile "$i")" = "$p" ] && break; done
    lab_measure_link "$i" "$(case $p in modem) echo 12 ;; rural) echo 15 ;; *) echo 4 ;; esac)"
    say "host $i, $(lab_profile_text "$p"): $(lab_measured_text)"
    if [ -z "$slowest" ] || [ "$m_rate" -lt "$slowest_rate" ]; then
      slowest=$i
      slowest_rate=$m_rate
    fi
  done

  lab_fleet_package="$lab_run/package"
  lab_make_package "$lab_fleet_package" "$lab_fleet_bytes"
  local payload
  payload=$(lab_package_bytes "$lab_fleet_package")
  say "package: $payload bytes"

  lab_push "$slowest" "$lab_fleet_package"
  local single=$push_seconds
  say "the slowest site (host $slowest, $(lab_fleet_profile "$slowest")) alone: status $push_rc in $single s, $push_wire bytes on the wire"

  local rows=() rss_first="" rss_last="" par_first="" par_last=""
  for par in $lab_fleet_parallel; do
    lab_each 1 "$n" lab_fleet_reset
    local before after log="$lab_run/fleet-$par.log" timing="$lab_run/fleet-$par.time" t0 t1 rc
    lab_fleet_wires >"$lab_run/wires-before"
    before=$(awk '{ s += $1 } END { print s }' "$lab_run/wires-before")
    t0=$(date +%s.%N)
    set +e
    lab_console /usr/bin/time -v -o "$timing" "$lab_bin/brisvane" console push --all-sites --parallel "$par" \
      --package "$lab_fleet_package" --yes </dev/null >"$log" 2>&1
    rc=$?
    set -e
    t1=$(date +%s.%N)
    lab_fleet_wires >"$lab_run/wires-after"
    after=$(awk '{ s += $1 } END { print s }' "$lab_run/wires-after")
    local seconds rss
    seconds=$(calc "$t1 - $t0" 1)
    rss=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$timing")
    lab_each 1 "$n" lab_fleet_check
    local exact
    exact=$(ls "$lab_run" | grep -c '^exact-' || true)
    rm -f "$lab_run"/exact-*
    say ""
    say "-- --parallel $par: status $rc in $seconds s ($(calc "$seconds / $single" 1) x the slowest site alone);" \
      "peak RSS $rss kB; $((after - before)) bytes on the wires ($(calc "($after - $before) / ($payload * $n)" 3) x the packages); installed exactly: $exact of $n"
    lab_fleet_wire_report "$lab_run/wires-before" "$lab_run/wires-after" "$payload"
    say "   outcomes:"
    sed -n '/^SITE /,$p' "$log" | tail -n +2 | sed -E 's/^.* [0-9.]+ s  //' | sort | uniq -c | sed 's/^/   /'
    rows+=("$(printf '%8s %9s %8s %10s %12s %8s' "$par" "$seconds" "$(calc "$seconds / $single" 1)" "$rss" "$((after - before))" "$exact/$n")")
    [ -n "$par_first" ] || { par_first=$par; rss_first=$rss; }
    par_last=$par
    rss_last=$rss
  done
  say ""
  say "$(printf '%8s %9s %8s %10s %12s %8s' parallel 'time s' 'x single' 'peak kB' 'wire B' installed)"
  local r
  for r in "${rows[@]}"; do say "$r"; done
  if [ "$par_last" != "$par_first" ]; then
    say "console memory per open session: $(calc "($rss_last - $rss_first) / ($par_last - $par_first)" 0) kB" \
      "(peak RSS from --parallel $par_first to $par_last)"
  fi
}

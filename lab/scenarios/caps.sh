# about: bandwidth caps counted on the wire: --bwlimit per 10 s window, --total-bwlimit shared among 8 sites

lab_caps_sites=8
lab_caps_rate=${LAB_CAPS_RATE:-250000}          # --bwlimit of the one push, bytes/s
lab_caps_total=${LAB_CAPS_TOTAL:-2000000}       # --total-bwlimit of the fleet push, bytes/s
lab_caps_seconds=${LAB_CAPS_SECONDS:-40}        # how long each push should take at its cap

# lab_caps_sample OUT HOSTS...: every second, for each host the time and the bytes
# its interface received (the direction the caps hold for: from the console), a
# line a sample, until killed.
lab_caps_sample() {
  local out=$1 i line
  shift
  while :; do
    line=""
    for i in "$@"; do line+=" $(date +%s.%N) $(lab_wire_bytes_in "$i")"; done
    printf '%s\n' "$line" >>"$out"
    sleep 1
  done
}

# lab_caps_windows SAMPLES RATE: for each host's column, the rate of every 10 s window
# that lies within the time that host's wire was busy (its first and last second
# left out), against RATE. Prints one line per host and sets caps_worst to the
# largest deviation from RATE, in per cent.
lab_caps_windows() {
  local report
  report=$(python3 - "$1" "$2" <<'PY'
import sys
rows = [list(map(float, line.split())) for line in open(sys.argv[1]) if line.strip()]
rate = float(sys.argv[2])
worst = 0.0
for host in range(len(rows[0]) // 2):
    t, col = 2 * host, 2 * host + 1
    # Busy: the samples after the wire first moved and before it last moved.
    moving = [k for k in range(1, len(rows)) if rows[k][col] - rows[k - 1][col] > rate / 10]
    if not moving:
        print(f"   host {host + 1}: no transfer seen"); worst = 100.0; continue
    first, last = moving[0] + 1, moving[-1] - 1
    rates = []
    for a in range(first, last + 1):
        for b in range(a + 1, last + 1):
            span = rows[b][t] - rows[a][t]
            if span >= 10.0:
                rates.append((rows[b][col] - rows[a][col]) / span)
                break
    if not rates:
        print(f"   host {host + 1}: the transfer was shorter than a 10 s window"); worst = 100.0; continue
    low, high = min(rates), max(rates)
    dev = max(abs(low - rate), abs(high - rate)) / rate * 100
    worst = max(worst, dev)
    print(f"   host {host + 1}: {len(rates)} windows of 10 s, {low:.0f} to {high:.0f} bytes/s on the wire "
          f"({(low / rate - 1) * 100:+.1f} % to {(high / rate - 1) * 100:+.1f} % of {rate:.0f})")
print(f"WORST {worst:.1f}")
PY
)
  printf '%s\n' "$report" | grep -v '^WORST' | while IFS= read -r line; do say "$line"; done
  caps_worst=$(printf '%s\n' "$report" | sed -n 's/^WORST //p')
}

scenario_caps() {
  lab_net_up
  lab_hosts_add "$lab_caps_sites"
  local i
  for i in $(seq 1 "$lab_caps_sites"); do
    lab_link_start "$i" lan
    lab_site_start "$i"
  done
  lab_sites_wait 1 "$lab_caps_sites"
  for i in $(seq 1 "$lab_caps_sites"); do
    lab_console "$lab_bin/brisvane" console sites add "site$i" "$(lab_host_ip "$i"):$lab_site_port" >/dev/null
  done

  say "-- one push at --bwlimit $lab_caps_rate over a link of $(lab_profile lan; echo "$prof_rate") bytes/s"
  local package="$lab_run/package-one" samples="$lab_run/caps-one.txt" sampler
  lab_make_package "$package" $((lab_caps_rate * lab_caps_seconds))
  lab_caps_sample "$samples" 1 &
  sampler=$!
  lab_push 1 "$package" --bwlimit "$lab_caps_rate" --retry-for 0
  kill "$sampler" 2>/dev/null || true
  wait "$sampler" 2>/dev/null || true
  say "   push: status $push_rc in $push_seconds s; $push_wire bytes on the wire"
  lab_check "the capped push installed exactly" lab_installed_exactly 1 "$package"
  lab_caps_windows "$samples" "$lab_caps_rate"
  lab_check "every 10 s window within 10 % of the cap (worst $caps_worst %)" \
    python3 -c "import sys; sys.exit(0 if float('$caps_worst') <= 10 else 1)"

  local fair=$((lab_caps_total / lab_caps_sites))
  say "-- a push to $lab_caps_sites sites at --total-bwlimit $lab_caps_total: $fair bytes/s each is fair"
  package="$lab_run/package-fleet"
  samples="$lab_run/caps-fleet.txt"
  lab_make_package "$package" $((fair * lab_caps_seconds))
  local log="$lab_run/caps-fleet.log" rc
  lab_caps_sample "$samples" $(seq 1 "$lab_caps_sites") &
  sampler=$!
  set +e
  lab_console "$lab_bin/brisvane" console push --all-sites --parallel "$lab_caps_sites" --package "$package" --yes \
    --total-bwlimit "$lab_caps_total" --retry-for 0 </dev/null >"$log" 2>&1
  rc=$?
  set -e
  kill "$sampler" 2>/dev/null || true
  wait "$sampler" 2>/dev/null || true
  lab_check "the fleet push reports success (status $rc)" test "$rc" = 0
  for i in $(seq 1 "$lab_caps_sites"); do
    lab_check "host $i installed the package exactly" lab_installed_exactly "$i" "$package"
  done
  lab_caps_windows "$samples" "$fair"
  lab_check "every site's every 10 s window within 10 % of its fair share (worst $caps_worst %)" \
    python3 -c "import sys; sys.exit(0 if float('$caps_worst') <= 10 else 1)"
  say "lab checks: $lab_checks_passed passed, $lab_checks_failed failed"
  [ "$lab_checks_failed" = 0 ]
}

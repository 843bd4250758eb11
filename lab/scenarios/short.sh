# about: the lab's own check for ./run test: three hosts, one shaped link, one cut, a fleet push; counted checks

lab_short_shaped=rural

# within VALUE LOW HIGH
within() { python3 -c 'import sys; v, lo, hi = map(float, sys.argv[1:]); sys.exit(0 if lo <= v <= hi else 1)' "$@"; }

scenario_short() {
  lab_net_up
  lab_hosts_add 3
  lab_link_start 1 lan
  lab_link_start 2 lan
  lab_link_start 3 "$lab_short_shaped"
  local i
  for i in 1 2 3; do
    lab_site_start "$i"
    # The site list keeps 15 bytes of an address: the port is the default one.
    lab_console "$lab_bin/brisvane" console sites add "h$i" "$(lab_host_ip "$i")" >/dev/null
  done
  lab_sites_wait 1 3

  say "-- host 3's link, $(lab_profile_text "$lab_short_shaped")"
  lab_measure_link 3 5
  say "   $(lab_measured_text)"
  lab_profile "$lab_short_shaped"
  lab_check "idle round trip $m_idle_rtt ms is twice the delay, within the jitter" \
    within "$m_idle_rtt" $((2 * (prof_delay - prof_jitter))) $((2 * (prof_delay + prof_jitter) + 100))
  lab_check "rate $m_rate bytes/s is above nothing and at most the profile's $prof_rate" \
    within "$m_rate" 1 "$(calc "$prof_rate * 1.05" 0)"

  say "-- a fleet push to the three sites"
  local package="$lab_run/package" payload before=() log="$lab_run/fleet.log" rc
  lab_make_package "$package" 65536
  payload=$(lab_package_bytes "$package")
  for i in 1 2 3; do before[i]=$(lab_wire_bytes "$i"); done
  set +e
  lab_console "$lab_bin/brisvane" console push --all-sites --parallel 3 --package "$package" --yes </dev/null >"$log" 2>&1
  rc=$?
  set -e
  lab_check "the fleet push reports success (status $rc)" test "$rc" = 0
  [ "$rc" = 0 ] || grep -v -E 'console: (sending|sent) ' "$log" | sed 's/^/   | /' 
  for i in 1 2 3; do
    local wire=$(($(lab_wire_bytes "$i") - before[i]))
    lab_check "host $i installed the package exactly" lab_installed_exactly "$i" "$package"
    lab_check "host $i's wire carried $wire bytes, at least the package's $payload" test "$wire" -ge "$payload"
  done

  say "-- a cut"
  lab_link_cut 2
  lab_check "host 2 is unreachable while its link is cut" eval '! lab_reachable 2'
  lab_check "host 1 is still reachable" lab_reachable 1
  lab_link_restore 2
  lab_check "host 2 is reachable again once restored" lab_reachable 2

  say "-- a push to host 3 whose link is cut for 3 s in its middle"
  lab_fleet_reset_host 3
  lab_make_package "$package" 524288
  payload=$(lab_package_bytes "$package")
  lab_push_hook="lab_cut_schedule 3 $payload 3 1"
  lab_push_until_installed 3 "$package" 1
  printf '%s' "$pushes_report"
  lab_check "the push survived the cut and installed exactly" test "$pushes_installed" = yes

  say "lab checks: $lab_checks_passed passed, $lab_checks_failed failed"
  [ "$lab_checks_failed" = 0 ]
}

lab_fleet_reset_host() {
  BRISVANE_ROOT="$(lab_host_dir "$1")/root" "$lab_repo/examples/product-v1/install.sh" "$lab_bin/brisvane" >/dev/null
}

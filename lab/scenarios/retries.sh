# about: the console's own retries: a site killed mid-push and started again, a link cut past the site's keep-alive, a site that never comes back

lab_retries_rate=${LAB_RETRIES_RATE:-200000}  # --bwlimit, so that a lan push lasts a while
lab_retries_seconds=${LAB_RETRIES_SECONDS:-20}

# The waits before a new try that a push's log tells of.
lab_retries_waits() { grep -c 'ended (' "$1" || true; }

# lab_retries_kill_when I BYTES: kills host I's site (SIGKILL) once its wire has
# carried BYTES, and starts it again 10 s later.
lab_retries_kill_when() {
  local i=$1 bytes=$2 start
  start=$(lab_wire_bytes "$i")
  until [ $(($(lab_wire_bytes "$i") - start)) -ge "$bytes" ]; do sleep 0.2; done
  kill -KILL "$(cat "$(lab_host_dir "$i")/site.pid")"
  say "   site killed at $(($(lab_wire_bytes "$i") - start)) bytes on the wire; started again in 10 s"
  sleep 10
  lab_site_start "$i"
}

scenario_retries() {
  lab_net_up
  lab_hosts_add 3
  local i
  for i in 1 2 3; do
    lab_link_start "$i" lan
    lab_site_start "$i"
  done
  lab_sites_wait 1 3
  local package="$lab_run/package" payload
  lab_make_package "$package" $((lab_retries_rate * lab_retries_seconds))
  payload=$(lab_package_bytes "$package")
  say "package: $payload bytes, pushed at --bwlimit $lab_retries_rate (about $lab_retries_seconds s)"

  say "-- host 1: its site is killed a third of the way in and started again 10 s later"
  lab_retries_kill_when 1 $((payload / 3)) &
  local killer=$!
  lab_push 1 "$package" --bwlimit "$lab_retries_rate" --retry-for 5m
  wait "$killer" 2>/dev/null || true
  lab_sites_wait 1 1
  say "   push: status $push_rc in $push_seconds s, $(lab_retries_waits "$push_log") waits between tries; $push_wire bytes on the wire ($(calc "$push_wire / $payload" 2) x the package)"
  lab_check "the push went on after the restart and installed exactly" \
    eval 'test "$push_rc" = 0 && lab_installed_exactly 1 "$package"'

  say "-- host 2: its link is cut for 90 s a third of the way in (past the site's keep-alive); each try's --timeout 60"
  # Cut when the wire has carried half of two thirds of the package.
  lab_cut_schedule 2 $((payload * 2 / 3)) 90 1 &
  local cutter=$!
  lab_push 2 "$package" --bwlimit "$lab_retries_rate" --retry-for 10m --timeout 60
  wait "$cutter" 2>/dev/null || true
  lab_link_is_cut 2 && lab_link_restore 2
  say "   push: status $push_rc in $push_seconds s, $(lab_retries_waits "$push_log") waits between tries; $push_wire bytes on the wire ($(calc "$push_wire / $payload" 2) x the package)"
  lab_check "the push came through the cut and installed exactly" \
    eval 'test "$push_rc" = 0 && lab_installed_exactly 2 "$package"'

  say "-- host 3: its site is stopped and never comes back; --retry-for 20s"
  lab_site_stop 3
  lab_push 3 "$package" --retry-for 20s
  say "   push: status $push_rc in $push_seconds s, $(lab_retries_waits "$push_log") waits between tries; last line: $push_outcome"
  lab_check "it gave up with the status of an unreachable site (3), after --retry-for" \
    eval 'test "$push_rc" = 3 && grep -q "gave up after" "$push_log"'
  lab_check "it ended within 30 s" python3 -c "import sys; sys.exit(0 if $push_seconds < 30 else 1)"
  say "lab checks: $lab_checks_passed passed, $lab_checks_failed failed"
  [ "$lab_checks_failed" = 0 ]
}

# What the lab measures itself, outside the program under test: a link's rate and
# round trip by a plain TCP transfer, the bytes on a host's wire from its
# interface's counters, and the time and outcome of a push.

lab_probe_port=9999

# Bytes received plus bytes sent by host I's interface.
lab_wire_bytes() {
  ip netns exec "$(lab_host_ns "$1")" sh -c \
    'echo $(( $(cat /sys/class/net/eth0/statistics/rx_bytes) + $(cat /sys/class/net/eth0/statistics/tx_bytes) ))'
}

# Bytes host I's interface received: what the console sent it, with its headers.
lab_wire_bytes_in() {
  ip netns exec "$(lab_host_ns "$1")" cat /sys/class/net/eth0/statistics/rx_bytes
}

# lab_measure_link I SECONDS: a plain TCP transfer from the console to host I for
# SECONDS, round trips idle and beside it. Sets m_rate (bytes/s), m_idle_rtt,
# m_loaded_rtt (ms, a small echo beside the transfer) and m_tcp_rtt (ms, the
# transfer's own smoothed estimate).
lab_measure_link() {
  local i=$1 seconds=$2 ns ip out pid sndbuf
  ns=$(lab_host_ns "$i")
  ip=$(lab_host_ip "$i")
  (exec ip netns exec "$ns" python3 "$lab_tools/linkprobe.py" sink "$ip" "$lab_probe_port") &
  pid=$!
  lab_wait_until 10 ip netns exec "$ns" sh -c "ss -ltn | grep -q ':$lab_probe_port '" ||
    die "host $i's probe sink did not start"
  # What is still queued when the time is up drains at the link's rate: a second's
  # worth of the profile's nominal rate bounds it, and is more than a lossy link's
  # window needs.
  lab_profile "${lab_link_profile_of[$i]:-lan}"
  sndbuf=$((prof_rate > 16384 ? prof_rate : 16384))
  out="$lab_run/measure-$i.json"
  lab_fg ip netns exec "$(lab_con)" python3 "$lab_tools/linkprobe.py" measure "$ip" "$lab_probe_port" \
    --seconds "$seconds" --pings 5 --sndbuf "$sndbuf" >"$out" || {
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    die "measuring host $i's link failed"
  }
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  read -r m_rate m_idle_rtt m_loaded_rtt m_tcp_rtt < <(python3 -c '
import json, sys
r = json.load(open(sys.argv[1]))
print(r["rate"], r["idle_rtt_ms"], r["loaded_rtt_ms"], r["tcp_rtt_ms"])' "$out")
}

# The link as measured, in words.
lab_measured_text() {
  printf 'measured %s kbit/s, round trip %s ms idle, %s ms under load (TCP estimate %s ms)' \
    "$(calc "$m_rate * 8 / 1000" 1)" "$m_idle_rtt" "$m_loaded_rtt" "$m_tcp_rtt"
}

# lab_make_package DIR BYTES: a copy of the example package with one more data file
# of BYTES random bytes, so that its size is what the scenario wants.
lab_make_package() {
  local dir=$1 bytes=$2
  rm -rf "$dir"
  cp -R "$lab_repo/examples/package" "$dir"
  head -c "$bytes" /dev/urandom >"$dir/data/bulk.dat"
  printf 'data/bulk.dat\n' >>"$dir/files.lst"
}

lab_package_bytes() { find "$1" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }'; }

# lab_push I PACKAGE [push options...]: pushes PACKAGE to host I from the console,
# answering the version questions with lab_push_answer (default --yes).
# Sets push_rc, push_seconds, push_wire (bytes on host I's wire during the push) and
# push_outcome (the console's last line).
lab_push() {
  local i=$1 package=$2 log before after start end
  shift 2
  log="$lab_run/push-$i-$RANDOM.log"
  before=$(lab_wire_bytes "$i")
  start=$(date +%s.%N)
  set +e
  lab_console "$lab_bin/brisvane" console push --site "$(lab_host_ip "$i"):$lab_site_port" \
    --package "$package" "${lab_push_answer:---yes}" "$@" </dev/null >"$log" 2>&1
  push_rc=$?
  set -e
  end=$(date +%s.%N)
  after=$(lab_wire_bytes "$i")
  push_seconds=$(calc "$end - $start" 2)
  push_wire=$((after - before))
  push_outcome=$(grep -v '^$' "$log" | tail -n 1)
  push_log=$log
}

# lab_rsync_daemon I PORT DIR: an rsync daemon on host I, on PORT, serving DIR/dest
# as the module "pkg", its configuration in DIR. Sets rsync_pid; waits until it listens.
lab_rsync_daemon() {
  local i=$1 port=$2 dir=$3 conf ns
  ns=$(lab_host_ns "$i")
  mkdir -p "$dir/dest"
  conf="$dir/rsyncd.conf"
  printf 'use chroot = no\npid file = %s/rsyncd.pid\n[pkg]\n  path = %s/dest\n  read only = no\n  uid = root\n  gid = root\n' \
    "$dir" "$dir" >"$conf"
  (exec ip netns exec "$ns" rsync --daemon --no-detach --port "$port" --config "$conf") &
  rsync_pid=$!
  lab_wait_until 10 ip netns exec "$ns" sh -c "ss -ltn | grep -q ':$port '" || die "host $i's rsync daemon did not start"
}

lab_rsync_daemon_stop() {
  kill "$rsync_pid" 2>/dev/null || true
  wait "$rsync_pid" 2>/dev/null || true
}

# Utilisation: payload bytes / (measured rate x time).
lab_utilisation() { calc "$1 / ($2 * $3)" 2; }

# lab_push_until_installed I PACKAGE MAX_ATTEMPTS: pushes again after each push that
# did not install, at most MAX_ATTEMPTS in all. Sets pushes_wire (bytes on the wire in
# all), pushes_seconds, pushes_attempts, pushes_installed (yes/no) and pushes_report
# (a line per attempt). lab_push_hook, when set, runs in the background beside the
# first attempt and is ended when that attempt ends.
lab_push_until_installed() {
  local i=$1 package=$2 max=$3 n hook_pid=""
  pushes_wire=0
  pushes_seconds=0
  pushes_attempts=0
  pushes_installed=no
  pushes_report=""
  for n in $(seq 1 "$max"); do
    if [ "$n" = 1 ] && [ -n "${lab_push_hook:-}" ]; then
      $lab_push_hook &
      hook_pid=$!
    fi
    lab_push "$i" "$package"
    if [ -n "$hook_pid" ]; then
      kill "$hook_pid" 2>/dev/null || true
      wait "$hook_pid" 2>/dev/null || true
      hook_pid=""
      lab_link_is_cut "$i" && lab_link_restore "$i"
    fi
    pushes_attempts=$n
    pushes_wire=$((pushes_wire + push_wire))
    pushes_seconds=$(calc "$pushes_seconds + $push_seconds" 2)
    pushes_report+="   attempt $n: status $push_rc in $push_seconds s, $push_wire bytes on the wire: $push_outcome"$'\n'
    if [ "$push_rc" = 0 ] && lab_installed_exactly "$i" "$package"; then
      pushes_installed=yes
      return 0
    fi
  done
}

# lab_cut_schedule I PACKAGE_BYTES CUT_SECONDS CUTS: cuts host I's link CUTS times,
# when its wire has carried 1/(CUTS+1), 2/(CUTS+1)... of the package's bytes, each
# time for CUT_SECONDS; logs each cut with its time.
lab_cut_schedule() {
  local i=$1 total=$2 seconds=$3 cuts=$4 start k threshold
  start=$(lab_wire_bytes "$i")
  for k in $(seq 1 "$cuts"); do
    threshold=$((total * k / (cuts + 1)))
    until [ $(($(lab_wire_bytes "$i") - start)) -ge "$threshold" ]; do sleep 0.2; done
    lab_link_cut "$i"
    say "   cut $k: link down at $(($(lab_wire_bytes "$i") - start)) bytes on the wire, for $seconds s"
    sleep "$seconds"
    lab_link_restore "$i"
  done
}

# Whether the console reaches host I's site port within two seconds.
lab_reachable() {
  ip netns exec "$(lab_con)" python3 -c '
import socket, sys
try:
    socket.create_connection((sys.argv[1], int(sys.argv[2])), timeout=2).close()
except OSError:
    sys.exit(1)' "$(lab_host_ip "$1")" "$lab_site_port"
}

# Counted checks, for the scenarios that judge what they measured:
# lab_check WHAT COMMAND... passes when the command succeeds.
lab_checks_passed=0
lab_checks_failed=0
lab_check() {
  local what=$1
  shift
  if "$@"; then
    lab_checks_passed=$((lab_checks_passed + 1))
    say "   ok: $what"
  else
    lab_checks_failed=$((lab_checks_failed + 1))
    say "   FAILED: $what"
  fi
}

# about: a package pushed, then again with 2 % of it changed, over rural and lan links: wire bytes and time of the second push against the first, and against rsync's over rural

lab_delta_profiles=(rural lan)
lab_delta_bytes=${LAB_DELTA_BYTES:-8388608}
lab_rsync_port=8730

# lab_rsync_pair I FIRST SECOND: the two packages sent by rsync (a daemon on host I,
# `rsync -a --stats` from the console) over host I's link, one after the other into
# one folder. Sets rs_first_s, rs_first_wire, rs_second_s, rs_second_wire.
lab_rsync_pair() {
  local i=$1 dir conf pid ns ip
  dir="$(lab_host_dir "$i")/rsync"
  ns=$(lab_host_ns "$i")
  ip=$(lab_host_ip "$i")
  mkdir -p "$dir/dest"
  conf="$dir/rsyncd.conf"
  printf 'use chroot = no\npid file = %s/rsyncd.pid\n[pkg]\n  path = %s/dest\n  read only = no\n  uid = root\n  gid = root\n' \
    "$dir" "$dir" >"$conf"
  (exec ip netns exec "$ns" rsync --daemon --no-detach --port "$lab_rsync_port" --config "$conf") &
  pid=$!
  lab_wait_until 10 ip netns exec "$ns" sh -c "ss -ltn | grep -q ':$lab_rsync_port '" || die "host $i's rsync daemon did not start"
  local which before start
  for which in first second; do
    local source=$2
    [ "$which" = first ] || source=$3
    before=$(lab_wire_bytes "$i")
    start=$(date +%s.%N)
    lab_fg ip netns exec "$(lab_con)" rsync -a --stats "$source/" "rsync://$ip:$lab_rsync_port/pkg/" \
      >"$dir/$which.log" 2>&1 || { kill "$pid"; wait "$pid" 2>/dev/null; die "rsync of the $which package failed"; }
    printf -v "rs_${which}_s" '%s' "$(calc "$(date +%s.%N) - $start" 2)"
    printf -v "rs_${which}_wire" '%s' "$(( $(lab_wire_bytes "$i") - before ))"
  done
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

scenario_delta() {
  lab_sites_on_links "${lab_delta_profiles[@]}"

  local rows=() i=0 p
  for p in "${lab_delta_profiles[@]}"; do
    i=$((i + 1))
    say ""
    say "-- host $i, link $(lab_profile_text "$p")"
    local package="$lab_run/package-$p"
    lab_make_package "$package" "$lab_delta_bytes"
    local payload first_seconds first_wire changed
    payload=$(lab_package_bytes "$package")
    lab_push "$i" "$package"
    first_seconds=$push_seconds
    first_wire=$push_wire
    say "   first push: status $push_rc in $push_seconds s; $push_wire bytes on the wire for $payload"
    if [ "$p" = rural ]; then
      # rsync's copy of the first version: an hour old, so that rsync's check of
      # lengths and times sees the changed file as changed (it compares seconds).
      cp -R "$package" "$lab_run/package-$p-first"
      find "$lab_run/package-$p-first" -type f -exec touch -d '1 hour ago' {} +
    fi
    # 2 % of the package's bytes, in one run in the middle of its data file.
    changed=$((payload / 50))
    head -c "$changed" /dev/urandom |
      dd of="$package/data/bulk.dat" bs=64K iflag=fullblock seek=$((lab_delta_bytes / 2)) oflag=seek_bytes \
        conv=notrunc status=none
    lab_push "$i" "$package"
    local installed=no
    lab_installed_exactly "$i" "$package" && installed=yes
    say "   second push: status $push_rc in $push_seconds s; $push_wire bytes on the wire for $changed changed"
    say "   $(grep -E 'console: [0-9]+ files: ' "$push_log" | tail -n 1)"
    say "   installed exactly: $installed"
    if [ "$p" = rural ]; then
      lab_rsync_pair "$i" "$lab_run/package-$p-first" "$package"
      say "   rsync: first $rs_first_s s, $rs_first_wire bytes; second $rs_second_s s, $rs_second_wire bytes"
      say "   brisvane's second push against rsync's: $(calc "$push_wire / $rs_second_wire" 2) of its wire bytes, $(calc "$push_seconds / $rs_second_s" 2) of its time"
    fi
    rows+=("$(printf '%-6s %10s %8s %10s %10s %8s %10s %9s %10s  %s' "$p" "$payload" "$first_seconds" "$first_wire" \
      "$changed" "$push_seconds" "$push_wire" "$(calc "$push_wire / $changed" 2)" \
      "$(calc "$push_seconds / $first_seconds" 3)" "$installed")")
  done
  say ""
  say "$(printf '%-6s %10s %8s %10s %10s %8s %10s %9s %10s  %s' link 'package B' 'first s' 'first B' 'changed B' \
    'second s' 'second B' 'B/changed' 'time ratio' installed)"
  local r
  for r in "${rows[@]}"; do say "$r"; done
}

# about: a package pushed, then again with 2 % of it changed, over rural and lan links: wire bytes and time of the second push against the first, and against rsync's over rural

lab_delta_profiles=(rural lan)
lab_delta_bytes=${LAB_DELTA_BYTES:-8388608}
lab_rsync_port=8730
# With LAB_DELTA_BASELINE (another build's bin folder), rural's second push is also
# timed round by round against that build's, console and site alike, in turn:
# LAB_DELTA_ROUNDS rounds of each, each sending a fresh 2 % change.
lab_delta_baseline=${LAB_DELTA_BASELINE:-}
lab_delta_rounds=${LAB_DELTA_ROUNDS:-3}

# lab_delta_change PACKAGE ROUND: 2 % of the package's bytes made new, one run in
# its data file at a place of the round's own. Sets delta_changed.
lab_delta_change() {
  local package=$1 round=$2 size at
  size=$(stat -c %s "$package/data/bulk.dat")
  delta_changed=$(($(lab_package_bytes "$package") / 50))
  at=$(((size / 2 + round * delta_changed) % (size - delta_changed)))
  head -c "$delta_changed" /dev/urandom |
    dd of="$package/data/bulk.dat" bs=64K iflag=fullblock seek="$at" oflag=seek_bytes conv=notrunc status=none
}

# lab_delta_site_with BIN I: host I's site started again from the brisvane in BIN.
lab_delta_site_with() {
  local dir
  dir=$(lab_host_dir "$2")
  lab_site_stop "$2"
  mv "$dir/site.log" "$dir/site.log.$(date +%s%N)"
  lab_bin=$1 lab_site_start "$2"
  lab_sites_wait "$2" "$2"
}

# lab_delta_interleaved I PACKAGE: second pushes to host I, this build's and the
# baseline's in turn (which goes first alternates by round), each from its own site.
lab_delta_interleaved() {
  local i=$1 package=$2 r which bin round=1 new_s=() new_w=() base_s=() base_w=()
  say "   interleaved against $lab_delta_baseline, $lab_delta_rounds rounds; load $(cut -d' ' -f1-3 /proc/loadavg)"
  for r in $(seq 1 "$lab_delta_rounds"); do
    local order="baseline this"
    [ $((r % 2)) = 0 ] && order="this baseline"
    for which in $order; do
      bin=$lab_bin
      [ "$which" = baseline ] && bin=$lab_delta_baseline
      lab_delta_site_with "$bin" "$i"
      round=$((round + 1))
      lab_delta_change "$package" "$round"
      lab_bin=$bin lab_push "$i" "$package" --json
      say "   round $r, $which: status $push_rc in $push_seconds s, $push_wire bytes; $(python3 "$lab_tools/phases.py" "$push_log")"
      if [ "$which" = baseline ]; then
        base_s+=("$push_seconds")
        base_w+=("$push_wire")
      else
        new_s+=("$push_seconds")
        new_w+=("$push_wire")
      fi
    done
  done
  lab_delta_site_with "$lab_bin" "$i"
  local med='__import__("statistics").median'
  local bs bw ns nw
  bs=$(calc "$med([$(IFS=,; echo "${base_s[*]}")])" 2)
  bw=$(calc "$med([$(IFS=,; echo "${base_w[*]}")])" 0)
  ns=$(calc "$med([$(IFS=,; echo "${new_s[*]}")])" 2)
  nw=$(calc "$med([$(IFS=,; echo "${new_w[*]}")])" 0)
  say "   medians: baseline $bs s, $bw bytes; this build $ns s, $nw bytes: $(calc "$ns / $bs" 2) of the time, $(calc "$nw / $bw" 2) of the bytes; load $(cut -d' ' -f1-3 /proc/loadavg)"
}

# lab_rsync_pair I FIRST SECOND: the two packages sent by rsync (a daemon on host I,
# `rsync -a --stats` from the console) over host I's link, one after the other into
# one folder. Sets rs_first_s, rs_first_wire, rs_second_s, rs_second_wire.
lab_rsync_pair() {
  local i=$1 dir ip
  dir="$(lab_host_dir "$i")/rsync"
  ip=$(lab_host_ip "$i")
  lab_rsync_daemon "$i" "$lab_rsync_port" "$dir"
  local which before start
  for which in first second; do
    local source=$2
    [ "$which" = first ] || source=$3
    before=$(lab_wire_bytes "$i")
    start=$(date +%s.%N)
    lab_fg ip netns exec "$(lab_con)" rsync -a --stats "$source/" "rsync://$ip:$lab_rsync_port/pkg/" \
      >"$dir/$which.log" 2>&1 || { lab_rsync_daemon_stop; die "rsync of the $which package failed"; }
    printf -v "rs_${which}_s" '%s' "$(calc "$(date +%s.%N) - $start" 2)"
    printf -v "rs_${which}_wire" '%s' "$(( $(lab_wire_bytes "$i") - before ))"
  done
  lab_rsync_daemon_stop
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
    lab_delta_change "$package" 0
    changed=$delta_changed
    lab_push "$i" "$package" --json
    local installed=no
    lab_installed_exactly "$i" "$package" && installed=yes
    say "   second push: status $push_rc in $push_seconds s; $push_wire bytes on the wire for $changed changed"
    say "   $(grep -E 'console: [0-9]+ files: ' "$push_log" | tail -n 1)"
    say "   where the time went (s from the first event): $(python3 "$lab_tools/phases.py" "$push_log")"
    say "   installed exactly: $installed"
    if [ "$p" = rural ]; then
      # rsync is timed on this same change: later rounds change the package again.
      cp -R "$package" "$lab_run/package-$p-second"
      lab_rsync_pair "$i" "$lab_run/package-$p-first" "$lab_run/package-$p-second"
      say "   rsync: first $rs_first_s s, $rs_first_wire bytes; second $rs_second_s s, $rs_second_wire bytes"
      say "   brisvane's second push against rsync's: $(calc "$push_wire / $rs_second_wire" 2) of its wire bytes, $(calc "$push_seconds / $rs_second_s" 2) of its time"
    fi
    if [ "$p" = rural ] && [ -n "$lab_delta_baseline" ]; then
      local second_s=$push_seconds second_w=$push_wire
      lab_delta_interleaved "$i" "$package"
      push_seconds=$second_s
      push_wire=$second_w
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

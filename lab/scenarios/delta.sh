# about: a package pushed, then again with 2 % of it changed, over rural and lan links: wire bytes and time of the second push against the first

lab_delta_profiles=(rural lan)
lab_delta_bytes=${LAB_DELTA_BYTES:-8388608}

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

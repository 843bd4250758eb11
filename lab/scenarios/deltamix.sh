# about: a large package of text, binaries and compressed data (LAB_DELTAMIX_BYTES, 200 MiB) pushed once and again with 2 % changed in three files over rural: wire bytes against the changed bytes, time against the first push's and rsync's

lab_deltamix_bytes=${LAB_DELTAMIX_BYTES:-209715200}
# The first push's link: rural by default (about 7 minutes for 200 MiB, text
# compressed); a faster profile makes the run short, and its time no longer the
# one the second push is set against.
lab_deltamix_first=${LAB_DELTAMIX_FIRST:-rural}
lab_deltamix_port=8731

# lab_deltamix_rsync I FIRST SECOND: rsync of SECOND to a daemon on host I whose
# folder holds FIRST already (copied there, not sent), over host I's link. Sets
# rs_s and rs_wire.
lab_deltamix_rsync() {
  local i=$1 dir ip before start
  dir="$(lab_host_dir "$i")/rsync"
  ip=$(lab_host_ip "$i")
  mkdir -p "$dir"
  cp -R "$2" "$dir/dest"
  # An hour old, so that rsync's check of lengths and times sees a changed file as changed.
  find "$dir/dest" -type f -exec touch -d '1 hour ago' {} +
  lab_rsync_daemon "$i" "$lab_deltamix_port" "$dir"
  before=$(lab_wire_bytes "$i")
  start=$(date +%s.%N)
  lab_fg ip netns exec "$(lab_con)" rsync -a --stats "$3/" "rsync://$ip:$lab_deltamix_port/pkg/" >"$dir/rsync.log" 2>&1 ||
    { lab_rsync_daemon_stop; die "rsync failed: $(tail -n 3 "$dir/rsync.log")"; }
  rs_s=$(calc "$(date +%s.%N) - $start" 2)
  rs_wire=$(($(lab_wire_bytes "$i") - before))
  lab_rsync_daemon_stop
}

scenario_deltamix() {
  lab_sites_on_links "$lab_deltamix_first"
  local package="$lab_run/package-mix" payload first_s first_wire changed
  rm -rf "$package"
  cp -R "$lab_repo/examples/package" "$package"
  python3 "$lab_tools/mixpackage.py" make "$package" "$lab_deltamix_bytes" >>"$package/files.lst"
  payload=$(lab_package_bytes "$package")
  say ""
  say "-- host 1: a package of $payload bytes (text 40 %, structured binaries 35 %, compressed 25 %); load $(cut -d' ' -f1-3 /proc/loadavg)"
  say "   first push over $(lab_profile_text "$lab_deltamix_first")"
  lab_push 1 "$package" --timeout 3600
  first_s=$push_seconds
  first_wire=$push_wire
  say "   first push: status $push_rc in $push_seconds s; $push_wire bytes on the wire"
  [ "$push_rc" = 0 ] || die "the first push failed: $push_outcome"
  cp -R "$package" "$lab_run/package-mix-first"

  [ "$lab_deltamix_first" = rural ] || lab_link_set 1 rural
  changed=$(python3 "$lab_tools/mixpackage.py" change "$package" 0.02 1)
  say "   second push over $(lab_profile_text rural), $changed bytes changed in three files"
  lab_push 1 "$package" --json --timeout 3600
  local installed=no
  lab_installed_exactly 1 "$package" && installed=yes
  say "   second push: status $push_rc in $push_seconds s; $push_wire bytes on the wire; installed exactly: $installed"
  say "   $(grep -E 'console: [0-9]+ files: ' "$push_log" | tail -n 1)"
  say "   where the time went (s from the first event): $(python3 "$lab_tools/phases.py" "$push_log")"
  local bound
  bound=$(calc "1.05 * $changed + 0.01 * $payload" 0)
  say "   wire bytes: $push_wire against at most $bound (1.05 x changed + 1 % of the package): $(calc "$push_wire / $bound" 2) of it"
  if [ "$lab_deltamix_first" = rural ]; then
    say "   time: $(calc "$push_seconds / $first_s" 3) of the first push's (goal at most 0.1)"
  else
    say "   time: the first push went over $lab_deltamix_first, not rural: no ratio against it"
  fi
  lab_deltamix_rsync 1 "$lab_run/package-mix-first" "$package"
  say "   rsync (daemon, --stats) of the same change: $rs_s s, $rs_wire bytes; brisvane: $(calc "$push_seconds / $rs_s" 2) of its time, $(calc "$push_wire / $rs_wire" 2) of its bytes"
  say ""
  say "$(printf '%-8s %11s %9s %11s %10s %9s %10s %10s %9s  %s' first 'package B' 'first s' 'first B' 'changed B' 'second s' 'second B' 'bound B' 'rsync s' 'rsync B')"
  say "$(printf '%-8s %11s %9s %11s %10s %9s %10s %10s %9s  %s' "$lab_deltamix_first" "$payload" "$first_s" "$first_wire" \
    "$changed" "$push_seconds" "$push_wire" "$bound" "$rs_s" "$rs_wire")"
}

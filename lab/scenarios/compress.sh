# about: a compressible and an incompressible package over modem, each pushed as the console chooses and with compression kept off: wire bytes and time

lab_compress_bytes=${LAB_COMPRESS_BYTES:-204800}

# lab_compress_push I PACKAGE WHICH [LINK_RATE]: a push of PACKAGE to host I, the
# console told the link's rate when one is given; sets the row's figures.
lab_compress_push() {
  if [ -n "${4:-}" ]; then export BRISVANE_LINK_RATE=$4; fi
  lab_push "$1" "$2"
  unset BRISVANE_LINK_RATE
  local installed=no
  lab_installed_exactly "$1" "$2" && installed=yes
  say "   $3: status $push_rc in $push_seconds s; $push_wire bytes on the wire; installed exactly: $installed"
  local total
  total=$(grep -E 'console: [0-9]+ files: ' "$push_log" | tail -n 1) || true
  [ -z "$total" ] || say "   $total"
  compress_seconds=$push_seconds
  compress_wire=$push_wire
}

scenario_compress() {
  # The site keeps nothing: every push sends every file, compressed or not.
  lab_net_up
  lab_hosts_add 1
  lab_link_start 1 modem
  lab_site_start 1 --cache-size 0
  lab_sites_wait 1 1
  say "-- host 1, link $(lab_profile_text modem)"

  local kind package payload rows=() chosen_s chosen_w
  for kind in text random; do
    package="$lab_run/package-$kind"
    rm -rf "$package"
    cp -R "$lab_repo/examples/package" "$package"
    if [ "$kind" = text ]; then
      python3 -c 'import random, sys
words = ["site", "console", "package", "update", "install", "backup", "version", "setup"]
r = random.Random(7)
out = []
size = 0
while size < int(sys.argv[1]):
    w = r.choice(words) + ("\n" if r.random() < 0.1 else " ")
    out.append(w)
    size += len(w)
sys.stdout.write("".join(out)[: int(sys.argv[1])])' "$lab_compress_bytes" >"$package/data/bulk.dat"
    else
      head -c "$lab_compress_bytes" /dev/urandom >"$package/data/bulk.dat"
    fi
    printf 'data/bulk.dat\n' >>"$package/files.lst"
    payload=$(lab_package_bytes "$package")
    say ""
    say "-- $kind package: $payload bytes"
    lab_compress_push 1 "$package" "as the console chooses"
    chosen_s=$compress_seconds
    chosen_w=$compress_wire
    lab_compress_push 1 "$package" "compression off (the link said to be fast)" 1e12
    rows+=("$(printf '%-7s %9s %10s %9s %10s %9s %11s %10s' "$kind" "$payload" "$chosen_s" "$chosen_w" \
      "$compress_seconds" "$compress_wire" "$(calc "$chosen_w / $compress_wire" 3)" "$(calc "$chosen_s / $compress_seconds" 3)")")
  done
  say ""
  say "$(printf '%-7s %9s %10s %9s %10s %9s %11s %10s' package bytes 'chosen s' 'chosen B' 'plain s' 'plain B' 'wire ratio' 'time ratio')"
  local r
  for r in "${rows[@]}"; do say "$r"; done
}

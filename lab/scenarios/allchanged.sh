# about: on each profile (modem, rural, lan, noisy) a package of text, binaries and compressed data, then versions with every data file new, pushed in turns as the console chooses and with deltas and compression off: medians, their ratio (goal at most 1.05), wire bytes; the profiles side by side, about 5 minutes

read -r -a lab_allchanged_profiles <<<"${LAB_ALLCHANGED_PROFILES:-modem rural lan noisy}"
lab_allchanged_rounds=${LAB_ALLCHANGED_ROUNDS:-3}
# Sizes that make a push on each profile take some 20 to 60 s.
declare -gA lab_allchanged_bytes=(
  [modem]=${LAB_ALLCHANGED_MODEM_BYTES:-204800}
  [rural]=${LAB_ALLCHANGED_RURAL_BYTES:-4194304}
  [lan]=${LAB_ALLCHANGED_LAN_BYTES:-268435456}
  [noisy]=${LAB_ALLCHANGED_NOISY_BYTES:-16777216}
)
# With LAB_ALLCHANGED_APART set the profiles go one after the other, so that a
# push's processor time is not shared with the others' (the slow links are bound by
# the link alone, the lan push less so).
lab_allchanged_apart=${LAB_ALLCHANGED_APART:-}

# LAB_ALLCHANGED_KIND=random fills the same files with random bytes instead: nothing
# to compress either, so that what the console spends on trying shows alone.
lab_allchanged_kind=${LAB_ALLCHANGED_KIND:-mix}

# lab_allchanged_version PACKAGE BYTES SEED: every data file of PACKAGE made anew,
# of the same kind and size, so that the site's copy is a base of no use.
lab_allchanged_version() {
  local names name
  names=$(python3 "$lab_tools/mixpackage.py" make "$1" "$2" "$3")
  [ "$lab_allchanged_kind" = random ] || return 0
  for name in $names; do
    head -c "$(stat -c %s "$1/$name")" /dev/urandom >"$1/$name.new"
    mv "$1/$name.new" "$1/$name"
  done
}

# lab_allchanged_profile I PROFILE: host I's rounds; writes its report and its row
# to the run's folder.
lab_allchanged_profile() {
  local i=$1 p=$2 bytes=${lab_allchanged_bytes[$2]} package="$lab_run/package-$2" seed=100
  local lab_console_name="console-$p" out="$lab_run/allchanged-$p"
  rm -rf "$package"
  cp -R "$lab_repo/examples/package" "$package"
  python3 "$lab_tools/mixpackage.py" make "$package" "$bytes" "$seed" >>"$package/files.lst"
  lab_allchanged_version "$package" "$bytes" "$seed"
  local payload
  payload=$(lab_package_bytes "$package")
  {
    say "-- host $i, link $(lab_profile_text "$p"): $payload bytes ($lab_allchanged_kind)"
    # The site's first version: a push as any, not measured.
    lab_push "$i" "$package" --timeout 900
    say "   first push: status $push_rc in $push_seconds s; $push_wire bytes on the wire"
    local r way chosen_s=() chosen_w=() full_s=() full_w=() failures=0
    for r in $(seq 1 "$lab_allchanged_rounds"); do
      local order="chosen full"
      [ $((r % 2)) = 0 ] && order="full chosen"
      for way in $order; do
        seed=$((seed + 1))
        lab_allchanged_version "$package" "$bytes" "$seed"
        # The full push: the console told the link is faster than any delta or
        # compressor, so that it tries neither.
        [ "$way" = full ] && export BRISVANE_LINK_RATE=1e12
        lab_push "$i" "$package" --json --timeout 900
        unset BRISVANE_LINK_RATE
        local installed=no
        if [ "$push_rc" = 0 ] && lab_installed_exactly "$i" "$package"; then installed=yes; else failures=$((failures + 1)); fi
        say "   round $r, $way: status $push_rc in $push_seconds s, $push_wire bytes; installed exactly: $installed; load $(cut -d' ' -f1-3 /proc/loadavg)"
        say "     $(grep -E 'console: [0-9]+ files: ' "$push_log" | tail -n 1)"
        say "     $(python3 "$lab_tools/phases.py" "$push_log")"
        if [ "$way" = full ]; then
          full_s+=("$push_seconds")
          full_w+=("$push_wire")
        else
          chosen_s+=("$push_seconds")
          chosen_w+=("$push_wire")
        fi
      done
    done
    local med='__import__("statistics").median' cs cw fs fw
    cs=$(calc "$med([$(IFS=,; echo "${chosen_s[*]}")])" 2)
    cw=$(calc "$med([$(IFS=,; echo "${chosen_w[*]}")])" 0)
    fs=$(calc "$med([$(IFS=,; echo "${full_s[*]}")])" 2)
    fw=$(calc "$med([$(IFS=,; echo "${full_w[*]}")])" 0)
    local ratio verdict=met
    ratio=$(calc "$cs / $fs" 3)
    python3 -c "import sys; sys.exit(0 if $ratio <= 1.05 else 1)" || verdict=MISSED
    say "   medians: as chosen $cs s, $cw bytes; full $fs s, $fw bytes: $ratio of the time (goal at most 1.05: $verdict), $(calc "$cw / $fw" 3) of the bytes; load $(cut -d' ' -f1-3 /proc/loadavg)"
  } >"$out.txt" 2>&1
  printf '%-6s %10s %9s %11s %9s %11s %7s %7s  %s\n' "$p" "$payload" "$cs" "$cw" "$fs" "$fw" "$ratio" \
    "$(calc "$cw / $fw" 3)" "$([ "$failures" = 0 ] && echo all || echo "$failures not")" >"$out.row"
}

scenario_allchanged() {
  lab_sites_on_links "${lab_allchanged_profiles[@]}"
  say "   ${#lab_allchanged_profiles[@]} profiles, $lab_allchanged_rounds rounds each; load $(cut -d' ' -f1-3 /proc/loadavg)"
  local i=0 p pids=()
  for p in "${lab_allchanged_profiles[@]}"; do
    i=$((i + 1))
    if [ -n "$lab_allchanged_apart" ]; then
      lab_allchanged_profile "$i" "$p"
    else
      lab_allchanged_profile "$i" "$p" &
      pids+=($!)
    fi
  done
  local pid status=0
  for pid in "${pids[@]}"; do wait "$pid" || status=1; done
  for p in "${lab_allchanged_profiles[@]}"; do
    say ""
    cat "$lab_run/allchanged-$p.txt"
  done
  [ "$status" = 0 ] || die "a profile's rounds failed"
  say ""
  say "$(printf '%-6s %10s %9s %11s %9s %11s %7s %7s  %s' link 'package B' 'chosen s' 'chosen B' 'full s' 'full B' 'time' 'bytes' installed)"
  for p in "${lab_allchanged_profiles[@]}"; do say "$(cat "$lab_run/allchanged-$p.row")"; done
}

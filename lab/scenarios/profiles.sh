# about: one site per profile, a package sized to take about 30 s on its link: utilisation, wire bytes / package bytes

lab_profiles_scenario=(modem rural lan)
lab_profiles_target_seconds=${LAB_TARGET_SECONDS:-30}

scenario_profiles() {
  lab_sites_on_links "${lab_profiles_scenario[@]}"

  local rows=() i=0 p
  for p in "${lab_profiles_scenario[@]}"; do
    i=$((i + 1))
    say ""
    say "-- host $i, link $(lab_profile_text "$p")"
    lab_measure_link "$i" "$(lab_probe_seconds "$p")"
    say "   $(lab_measured_text)"
    # Sized from the measured rate, so that the push would take the target time
    # if it used the link as a plain transfer does.
    local bytes=$((m_rate * lab_profiles_target_seconds))
    local package="$lab_run/package-$p"
    lab_make_package "$package" "$bytes"
    local payload
    payload=$(lab_package_bytes "$package")
    say "   package: $payload bytes ($(calc "$payload / $m_rate" 1) s at the measured rate)"
    lab_push "$i" "$package"
    local util ratio installed
    util=$(lab_utilisation "$payload" "$m_rate" "$push_seconds")
    ratio=$(calc "$push_wire / $payload" 3)
    installed=no
    lab_installed_exactly "$i" "$package" && installed=yes
    say "   push: status $push_rc in $push_seconds s; $push_wire bytes on the wire"
    say "   utilisation $util; wire bytes / package bytes $ratio; installed exactly: $installed"
    say "   console: $push_outcome"
    rows+=("$(printf '%-6s %9s %9s %9s %10s %8s %10s %6s %7s  %s' "$p" "$(calc "$m_rate * 8 / 1000" 1)" \
      "$m_idle_rtt" "$m_loaded_rtt" "$payload" "$push_seconds" "$push_wire" "$util" "$ratio" "$installed")")
  done
  say ""
  say "$(printf '%-6s %9s %9s %9s %10s %8s %10s %6s %7s  %s' link 'kbit/s' 'rtt idle' 'rtt load' 'package B' 'time s' 'wire B' util 'wire/pkg' installed)"
  local r
  for r in "${rows[@]}"; do say "$r"; done
}

# Long enough for slow start to be behind the transfer on each kind of link.
lab_probe_seconds() {
  case "$1" in
    modem) echo 12 ;;
    rural) echo 20 ;;
    *) echo 4 ;;
  esac
}

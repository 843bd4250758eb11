# about: 1 % loss with jitter and bit errors: every push that reports success installed the exact package, none reports success otherwise; unsigned, then signed

lab_integrity_hosts=${LAB_INTEGRITY_HOSTS:-6}
lab_integrity_rounds=${LAB_INTEGRITY_ROUNDS:-5}
lab_integrity_bytes=${LAB_INTEGRITY_BYTES:-1048576}

scenario_integrity() {
  local n=$lab_integrity_hosts i
  lab_net_up
  lab_hosts_add "$n"
  for i in $(seq 1 "$n"); do
    lab_link_start "$i" noisy
    # Other bit errors than the profile's, to see what gets through more or less often.
    [ -z "${LAB_INTEGRITY_NOISE:-}" ] || lab_link_command "$i" "noise $LAB_INTEGRITY_NOISE"
    lab_site_start "$i"
  done
  lab_sites_wait 1 "$n"
  say "links: $(lab_profile_text noisy)${LAB_INTEGRITY_NOISE:+, but $LAB_INTEGRITY_NOISE bit errors/MB}"
  lab_measure_link 1 8
  say "host 1: $(lab_measured_text)"

  say ""
  say "-- unsigned packages; the sites trust no key"
  lab_integrity_rounds ""
  local unsigned_wrong=$ok_wrong unsigned_summary=$summary

  say ""
  say "-- signed packages; the sites trust the signing key only"
  local key="$lab_run/signing.key"
  "$lab_bin/brisvane" package keygen --out "$key" >/dev/null
  for i in $(seq 1 "$n"); do
    lab_site_stop "$i"
    lab_site_start "$i" --trust "$key.pub"
  done
  lab_wait_until 30 lab_sites_trusting "$n" || die "the sites did not start trusting the key"
  lab_integrity_rounds "$key"
  say ""
  say "unsigned: $unsigned_summary"
  say "signed:   $summary"
  # A success that did not install exactly is the fault this looks for.
  local verdict=0 kind count
  for kind in unsigned signed; do
    if [ "$kind" = unsigned ]; then count=$unsigned_wrong; else count=$ok_wrong; fi
    if [ "$count" = 0 ]; then
      say "integrity of $kind pushes: held (no success without the exact package)"
    else
      say "integrity of $kind pushes: FAILED ($count reported success with files other than the package's)"
      verdict=1
    fi
  done
  return $verdict
}

lab_sites_trusting() {
  local i
  for i in $(seq 1 "$1"); do
    grep -q "only packages signed by a trusted key" "$(lab_host_dir "$i")/site.log" || return 1
  done
}

# lab_integrity_rounds KEY: the rounds, with packages signed by KEY (none: unsigned).
# Sets ok_wrong and summary.
lab_integrity_rounds() {
  local key=$1 n=$lab_integrity_hosts i round
  local pushes=0 ok_exact=0 failed=0 failed_exact=0
  ok_wrong=0
  for round in $(seq 1 "$lab_integrity_rounds"); do
    # A fresh package each round, and every site back at version 1, so that an
    # install left from an earlier round cannot pass for this one.
    local package="$lab_run/package-$round${key:+-signed}"
    lab_make_package "$package" "$lab_integrity_bytes"
    [ -z "$key" ] || "$lab_bin/brisvane" package sign "$package" --key "$key" >/dev/null
    for i in $(seq 1 "$n"); do
      BRISVANE_ROOT="$(lab_host_dir "$i")/root" "$lab_repo/examples/product-v1/install.sh" "$lab_bin/brisvane" >/dev/null
    done
    local pids=()
    for i in $(seq 1 "$n"); do
      (lab_console_name=console-$i lab_push "$i" "$package"
        printf '%s %s %s\n' "$push_rc" "$push_seconds" "$push_wire" >"$lab_run/result-$i"
        cp "$push_log" "$lab_run/result-$i.log") &
      pids+=($!)
    done
    # These pushes only: the sites are background jobs of this shell too.
    wait "${pids[@]}"
    local line=""
    for i in $(seq 1 "$n"); do
      local rc seconds wire exact=no
      read -r rc seconds wire <"$lab_run/result-$i"
      lab_installed_exactly "$i" "$package" && exact=yes
      pushes=$((pushes + 1))
      if [ "$rc" = 0 ] && [ "$exact" = yes ]; then
        ok_exact=$((ok_exact + 1))
      elif [ "$rc" = 0 ]; then
        ok_wrong=$((ok_wrong + 1))
        say "   host $i reported success, but installed:"
        lab_installed_differences "$i" "$package" | sed 's/^/     /'
      else
        failed=$((failed + 1))
        [ "$exact" = no ] || failed_exact=$((failed_exact + 1))
        say "   host $i: status $rc: $(grep -v '^$' "$lab_run/result-$i.log" | grep -v '^ *SITE\|^console: sen' | tail -n 1)"
      fi
      line+=" h$i:$rc/${seconds}s/$exact"
    done
    say "round $round (status/time/installed exactly):$line"
  done
  summary="$pushes pushes; reported success and installed exactly: $ok_exact; reported success but not exact: $ok_wrong; reported failure: $failed (installed exactly all the same: $failed_exact)"
}

# about: 1 % loss with jitter and bit errors: every push that reports success installed the exact package, none reports success otherwise

lab_integrity_hosts=${LAB_INTEGRITY_HOSTS:-6}
lab_integrity_rounds=${LAB_INTEGRITY_ROUNDS:-5}
lab_integrity_bytes=${LAB_INTEGRITY_BYTES:-1048576}

scenario_integrity() {
  local n=$lab_integrity_hosts i
  lab_net_up
  lab_hosts_add "$n"
  for i in $(seq 1 "$n"); do
    lab_link_start "$i" noisy
    # More bit errors than the profile's, to see what gets through more often.
    [ -z "${LAB_INTEGRITY_NOISE:-}" ] || lab_link_command "$i" "noise $LAB_INTEGRITY_NOISE"
    lab_site_start "$i"
  done
  lab_sites_wait 1 "$n"
  say "links: $(lab_profile_text noisy)${LAB_INTEGRITY_NOISE:+, but $LAB_INTEGRITY_NOISE bit errors/MB}"
  lab_measure_link 1 8
  say "host 1: $(lab_measured_text)"

  local pushes=0 ok_exact=0 ok_wrong=0 failed=0 failed_exact=0 round
  for round in $(seq 1 "$lab_integrity_rounds"); do
    # A fresh package each round, and every site back at version 1, so that an
    # install left from an earlier round cannot pass for this one.
    local package="$lab_run/package-$round"
    lab_make_package "$package" "$lab_integrity_bytes"
    for i in $(seq 1 "$n"); do
      BRISVANE_ROOT="$(lab_host_dir "$i")/root" "$lab_repo/examples/product-v1/install.sh" "$lab_bin/brisvane" >/dev/null
    done
    local pids=()
    for i in $(seq 1 "$n"); do
      (lab_console_name=console-$i lab_push "$i" "$package"
        printf '%s %s %s\n' "$push_rc" "$push_seconds" "$push_wire" >"$lab_run/result-$i") &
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
      fi
      line+=" h$i:$rc/${seconds}s/$exact"
    done
    say "round $round (status/time/installed exactly):$line"
  done
  say ""
  say "pushes: $pushes; reported success and installed exactly: $ok_exact; reported success but not exact: $ok_wrong;"
  say "reported failure: $failed (of which the package was installed exactly all the same: $failed_exact)"
  [ "$ok_wrong" = 0 ]
}

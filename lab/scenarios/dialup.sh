# about: a site reached by dial-up: its link is down until the console dials, up at the modem profile for the push, down again after it

lab_dial_number=5550101
lab_dial_user=siteop

# The line's hook, written for this run: `HOOK up|down NUMBER` brings the host's link
# up at the modem profile or cuts it. It lives in the run's folder (root's alone), so
# that the dial-up service accepts it as a hook (owned by root, writable by nobody else).
lab_dial_write_hook() {
  local i=$1 hook="$lab_run/dial-hook"
  {
    printf '#!/bin/sh\n# The lab'"'"'s dial-up line %s: host %s'"'"'s link.\n' "$lab_dial_number" "$i"
    printf 'set -e\n[ "$2" = %s ] || exit 1\n' "$lab_dial_number"
    printf 'echo "$(date +%%s.%%N) $1" >> %s\n' "$lab_run/dial-hook.log"
    printf 'case "$1" in\n'
    printf '  up)\n    python3 %s %s' "$lab_tools/wfctl.py" "$(lab_link_mgmt "$i")"
    local command
    while IFS= read -r command; do printf " '%s'" "$command"; done < <(lab_profile_commands modem)
    printf '\n    ip netns exec %s nft delete element bridge lab cut '"'"'{ "v%s" }'"'"' 2>/dev/null || true ;;\n' "$(lab_core)" "$i"
    printf '  down) ip netns exec %s nft add element bridge lab cut '"'"'{ "v%s" }'"'"' ;;\n' "$(lab_core)" "$i"
    printf '  *) exit 1 ;;\nesac\n'
  } >"$hook"
  chmod 0755 "$hook"
  printf '%s' "$hook"
}

lab_dial_state() {
  if lab_link_is_cut "$1"; then printf 'link down'; else printf 'link up'; fi
  if lab_reachable "$1"; then printf ', site reachable'; else printf ', site unreachable'; fi
}

scenario_dialup() {
  lab_net_up
  lab_hosts_add 1
  # Shaped as a fast line, and cut: only the dial's hook makes it a modem line and
  # brings it up.
  lab_link_start 1 lan
  lab_link_cut 1
  lab_site_start 1
  lab_sites_wait 1 1

  local hook password="$lab_run/dial-password" checks=0 failures=0
  hook=$(lab_dial_write_hook 1)
  printf 'Kv7-lab-dial\n' >"$password"
  chmod 0600 "$password"
  lab_console "$lab_bin/brisvane" ras device add "Standard 56000 bps Modem" --type modem >/dev/null
  lab_console "$lab_bin/brisvane" ras line "$lab_dial_number" --answers connected --after 500 \
    --user "$lab_dial_user" --password-file "$password" --hook "$hook"

  expect() {
    checks=$((checks + 1))
    if [ "$2" = "$3" ]; then
      say "   ok: $1: $3"
    else
      say "   FAILED: $1: $3 (expected $2)"
      failures=$((failures + 1))
    fi
  }

  say "-- before any dial"
  expect "before the dial" "link down, site unreachable" "$(lab_dial_state 1)"

  say "-- console dial, measure the line, console hangup"
  lab_console "$lab_bin/brisvane" console dial "$lab_dial_number" --user "$lab_dial_user" --password-file "$password" |
    sed 's/^/   /'
  expect "dialled" "link up, site reachable" "$(lab_dial_state 1)"
  # The hook has made it a modem line.
  lab_link_profile_of[1]=modem
  lab_measure_link 1 12
  say "   line $(lab_profile_text modem); $(lab_measured_text)"
  lab_console "$lab_bin/brisvane" console hangup | sed 's/^/   /'
  expect "hung up" "link down, site unreachable" "$(lab_dial_state 1)"

  local package="$lab_run/package" payload
  lab_make_package "$package" 65536
  payload=$(lab_package_bytes "$package")
  say "-- push --dial of a $payload-byte package"
  lab_push 1 "$package" --dial "$lab_dial_number" --user "$lab_dial_user" --password-file "$password"
  say "   status $push_rc in $push_seconds s, $push_wire bytes on the wire, utilisation $(lab_utilisation "$payload" "$m_rate" "$push_seconds"): $push_outcome"
  grep -E 'dialling|connected|hung up' "$push_log" | sed 's/^/   console: /' | head -n 6
  local installed=no
  lab_installed_exactly 1 "$package" && installed=yes
  expect "installed exactly" yes "$installed"
  expect "after the push" "link down, site unreachable" "$(lab_dial_state 1)"

  say "-- push --dial again at once, answering no at the version check: a push that fails after the dial"
  lab_push_answer=--no lab_push 1 "$package" --dial "$lab_dial_number" --user "$lab_dial_user" --password-file "$password"
  say "   status $push_rc in $push_seconds s, $push_wire bytes on the wire: $push_outcome"
  grep -E 'brisvane console push:|declined' "$push_log" | sed 's/^/   console: /' | head -n 3
  expect "the push failed after dialling" yes "$([ "$push_rc" != 0 ] && grep -q 'dialling' "$push_log" && echo yes || echo no)"
  expect "after the failed push" "link down, site unreachable" "$(lab_dial_state 1)"

  say "-- the hook's calls (time, event)"
  sed 's/^/   /' "$lab_run/dial-hook.log"
  say "dial-up checks: $((checks - failures)) passed, $failures failed"
  [ "$failures" = 0 ]
}

# about: a staged rollout (--canary 2 --waves 10%,50%,100%) to 50 sites, 10 of whose setups and 5 of whose health checks fail: where it halts, what each site installed, each failed site's product file by file; counted checks

lab_rollout_hosts=${LAB_ROLLOUT_HOSTS:-50}
lab_rollout_parallel=${LAB_ROLLOUT_PARALLEL:-8}

# The package's health program: it fails where the site's drive C holds "unhealthy",
# as a product that does not start there would.
lab_rollout_health() {
  cat <<'SH'
#!/bin/sh
marker=$(brisvane path 'C:\unhealthy') || exit 2
if [ -e "$marker" ]; then
  printf 'the product does not answer on this host\n' > healthreport.txt
  exit 1
fi
printf 'the product answers\n' > healthreport.txt
SH
}

# Host I's fault: its product holds a folder where setup copies a file, or its
# health check fails.
lab_rollout_break() {
  local i=$1 fault=$2 root
  root="$(lab_host_dir "$i")/root"
  case $fault in
    setup)
      local conf
      conf="$(BRISVANE_ROOT="$root" "$lab_bin/brisvane" path 'C:\Program Files\Talven')/talven.conf"
      rm -f "$conf"
      mkdir -p "$conf/talven.conf"
      ;;
    health) : >"$(BRISVANE_ROOT="$root" "$lab_bin/brisvane" path 'C:\unhealthy')" ;;
  esac
}

# Host I's product as it is: every folder, every file with its SHA-256.
lab_rollout_product() {
  local folder
  folder=$(BRISVANE_ROOT="$(lab_host_dir "$1")/root" "$lab_bin/brisvane" path 'C:\Program Files\Talven')
  (cd "$folder" && find . -printf '%y %p\n' | LC_ALL=C sort && find . -type f -exec sha256sum {} + | LC_ALL=C sort -k2)
}

scenario_rollout() {
  local n=$lab_rollout_hosts i start faults=()
  start=$SECONDS
  lab_net_up
  lab_hosts_add "$n"
  for i in $(seq 1 "$n"); do lab_link_start "$i" lan; done
  # A hung health program is ended at 30 s: far beyond what a healthy one takes here.
  for i in $(seq 1 "$n"); do lab_site_start "$i" --health-wait 30; done
  lab_sites_wait 1 "$n"
  mapfile -t faults < <(python3 "$lab_tools/rolloutcheck.py" faults "$n")
  for i in $(seq 1 "$n"); do
    lab_console "$lab_bin/brisvane" console sites add "h$i" "$(lab_host_ip "$i")" >/dev/null
    lab_rollout_break "$i" "${faults[i - 1]}"
    lab_rollout_product "$i" >"$(lab_host_dir "$i")/product.before"
  done
  say "$n hosts on lan links, each with its site, in the console's site list: set up in $((SECONDS - start)) s"
  say "faults: $(printf '%s\n' "${faults[@]}" | sort | uniq -c | awk '{ printf "%s%s %s", sep, $1, $2; sep = ", " }')" \
    "(none: the site installs; setup: its setup fails; health: its health check fails)"

  local package="$lab_run/package"
  lab_make_package "$package" 16384
  lab_rollout_health >"$package/health.exe"
  chmod +x "$package/health.exe"

  local out="$lab_run/rollout.json" words="$lab_run/rollout.log" t0 t1 rc
  t0=$(date +%s.%N)
  set +e
  lab_console "$lab_bin/brisvane" console push --json --all-sites --canary 2 --waves 10%,50%,100% \
    --parallel "$lab_rollout_parallel" --package "$package" --yes </dev/null >"$out" 2>"$words"
  rc=$?
  set -e
  t1=$(date +%s.%N)
  say "-- console push --all-sites --canary 2 --waves 10%,50%,100% --parallel $lab_rollout_parallel --json"
  grep -E '^console: (a staged|canary|wave|the rollout)' "$words" | sed 's/^/   | /'
  lab_check "the console exits with status 19, the rollout halted (status $rc)" test "$rc" = 19

  local hosts="$lab_run/hosts.txt"
  : >"$hosts"
  for i in $(seq 1 "$n"); do
    local product=differs
    lab_rollout_product "$i" | cmp -s - "$(lab_host_dir "$i")/product.before" && product=same
    printf 'h%s %s %s %s\n' "$i" "${faults[i - 1]}" "$(lab_installed_version "$i")" "$product" >>"$hosts"
  done
  local verdict="$lab_run/verdict.txt"
  set +e
  python3 "$lab_tools/rolloutcheck.py" judge "$n" "$out" "$hosts" "$(calc "$t1 - $t0" 1)" >"$verdict"
  set -e
  local line
  while IFS= read -r line; do
    case $line in
      "ok: "*) lab_check "${line#ok: }" true ;;
      "FAILED: "*) lab_check "${line#FAILED: }" false ;;
      *) say "${line#figures: }" ;;
    esac
  done <"$verdict"

  say "lab checks: $lab_checks_passed passed, $lab_checks_failed failed"
  [ "$lab_checks_failed" = 0 ]
}

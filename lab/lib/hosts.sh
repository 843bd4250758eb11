# Site hosts and the console, each a network namespace on the lab's network: a
# bridge in a namespace of its own ("core") that no address outside the lab reaches.
#
#   console  10.77.0.1             namespace PREFIXcon
#   host I   10.77.(1+(I-1)/250).(1+(I-1)%250)   namespace PREFIXhI
#
# Host I's wire runs eth0 (in PREFIXhI) -> vI -> bridge bI -> taI -> vde_switch ->
# wirefilter -> tbI -> bridge br0 (in PREFIXcore) -> the console: links.sh shapes it.

lab_console_ip=10.77.0.1
lab_console_mac=02:77:ff:00:00:01
lab_site_port=8083

lab_core() { printf '%score' "$lab_prefix"; }
lab_con() { printf '%scon' "$lab_prefix"; }
lab_host_ns() { printf '%sh%s' "$lab_prefix" "$1"; }
lab_host_ip() { printf '10.77.%d.%d' $((1 + ($1 - 1) / 250)) $((1 + ($1 - 1) % 250)); }
lab_host_mac() { printf '02:77:00:00:%02x:%02x' $((($1 >> 8) & 255)) $(($1 & 255)); }
lab_host_dir() { printf '%s/h%s' "$lab_run" "$1"; }

# A namespace with loopback up and no IPv6, so that nothing but the lab's own
# traffic crosses its interfaces and their counters.
lab_ns_add() {
  ip netns add "$1"
  ip netns exec "$1" sh -c 'echo 1 > /proc/sys/net/ipv6/conf/all/disable_ipv6;
                            echo 1 > /proc/sys/net/ipv6/conf/default/disable_ipv6'
  ip -n "$1" link set lo up
}

# The lab's network: the core bridge and the console on it.
lab_net_up() {
  local core con
  core=$(lab_core)
  con=$(lab_con)
  lab_ns_add "$core"
  lab_ns_add "$con"
  ip -n "$core" link add br0 type bridge forward_delay 0
  ip -n "$core" link set br0 up
  ip -n "$core" link add c0 type veth peer name ce0
  ip -n "$core" link set ce0 netns "$con"
  ip -n "$core" link set c0 master br0 up
  # Every port's address known from the start: a bridge floods a frame for an
  # address it has not learnt to every host, whose counters would count it.
  bridge -n "$core" fdb replace "$lab_console_mac" dev c0 master static
  ip -n "$con" -batch - <<TXT
link set ce0 name eth0
link set eth0 address $lab_console_mac
addr add $lab_console_ip/16 dev eth0
link set eth0 up
TXT
  lab_cut_setup
  lab_host_count=0
}

# lab_hosts_add COUNT: adds hosts lab_host_count+1 .. +COUNT, their wires not yet
# shaped (links.sh starts them).
lab_hosts_add() {
  local count=$1 first=$((lab_host_count + 1)) last=$((lab_host_count + $1)) i ns
  local core con
  core=$(lab_core)
  con=$(lab_con)
  local core_batch="$lab_run/core.batch" con_batch="$lab_run/con.batch" fdb_batch="$lab_run/fdb.batch"
  : >"$core_batch"
  : >"$con_batch"
  : >"$fdb_batch"
  for i in $(seq "$first" "$last"); do
    ns=$(lab_host_ns "$i")
    lab_ns_add "$ns"
    mkdir -p "$(lab_host_dir "$i")"
    cat >>"$core_batch" <<TXT
link add v$i type veth peer name e$i
link set e$i netns $ns
link add b$i type bridge forward_delay 0
link set b$i up
link set v$i master b$i up
tuntap add dev ta$i mode tap
tuntap add dev tb$i mode tap
link set ta$i master b$i up
link set tb$i master br0 up
TXT
    # Static neighbours: with hundreds of hosts, ARP would be part of what is measured.
    printf 'neigh replace %s lladdr %s dev eth0 nud permanent\n' "$(lab_host_ip "$i")" "$(lab_host_mac "$i")" >>"$con_batch"
    printf 'fdb replace %s dev tb%s master static\n' "$(lab_host_mac "$i")" "$i" >>"$fdb_batch"
  done
  ip -n "$core" -batch "$core_batch"
  ip -n "$con" -batch "$con_batch"
  bridge -n "$core" -batch "$fdb_batch"
  for i in $(seq "$first" "$last"); do
    ip -n "$(lab_host_ns "$i")" -batch - <<TXT
link set e$i name eth0
link set eth0 address $(lab_host_mac "$i")
addr add $(lab_host_ip "$i")/16 dev eth0
link set eth0 up
neigh replace $lab_console_ip lladdr $lab_console_mac dev eth0 nud permanent
TXT
  done
  lab_host_count=$last
}

# Runs a command in host I's namespace with its machine root.
lab_on_host() {
  local i=$1
  shift
  ip netns exec "$(lab_host_ns "$i")" env BRISVANE_ROOT="$(lab_host_dir "$i")/root" PATH="$lab_bin:$PATH" "$@"
}

# lab_site_start I [SITE OPTIONS...]: installs version 1 of the example product on
# host I (once) and starts its site, serving the console's address only. Does not
# wait for it (lab_sites_wait).
lab_site_start() {
  local i=$1 dir
  shift
  dir=$(lab_host_dir "$i")
  if [ ! -d "$dir/root" ]; then
    mkdir -p "$dir/root"
    BRISVANE_ROOT="$dir/root" "$lab_repo/examples/product-v1/install.sh" "$lab_bin/brisvane" >/dev/null
  fi
  # exec all the way down, so that the job's id is the site's own; in its host's
  # folder, since a setup writes its installerror.txt into the current folder.
  (cd "$dir" && exec ip netns exec "$(lab_host_ns "$i")" env BRISVANE_ROOT="$dir/root" PATH="$lab_bin:$PATH" \
    "$lab_bin/brisvane" site --port "$lab_site_port" --allow "$lab_console_ip" "$@" </dev/null >>"$dir/site.log" 2>&1) &
  echo $! >"$dir/site.pid"
}

lab_site_listening() { grep -q "listening on port" "$(lab_host_dir "$1")/site.log" 2>/dev/null; }

# Waits until the sites of hosts FIRST..LAST listen.
lab_sites_wait() {
  local i
  for i in $(seq "$1" "$2"); do
    lab_wait_until 30 lab_site_listening "$i" || die "host $i's site did not start: $(tail -n 3 "$(lab_host_dir "$i")/site.log")"
  done
}

# lab_sites_on_links PROFILE...: the lab's net with one host a profile, each behind a
# link of its profile and serving a site, and waits until they all listen.
lab_sites_on_links() {
  lab_net_up
  lab_hosts_add $#
  local i=0 p
  for p in "$@"; do
    i=$((i + 1))
    lab_link_start "$i" "$p"
    lab_site_start "$i"
  done
  lab_sites_wait 1 "$i"
}

lab_site_stop() {
  local i=$1 pid
  pid=$(cat "$(lab_host_dir "$i")/site.pid" 2>/dev/null || true)
  [ -n "$pid" ] || return 0
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  rm -f "$(lab_host_dir "$i")/site.pid"
}

# Runs the brisvane command as the console, in its namespace, folder and machine root.
# Consoles that run at once each need a folder of their own (lab_console_name): a
# console runs the package's check in its current folder, where the setup writes
# its installerror.txt.
lab_console_dir() { printf '%s/%s' "$lab_run" "${lab_console_name:-console}"; }
lab_console() {
  local dir
  dir=$(lab_console_dir)
  mkdir -p "$dir/root"
  lab_fg lab_console_exec "$dir" "$@"
}
lab_console_exec() {
  local dir=$1
  shift
  cd "$dir" && exec ip netns exec "$(lab_con)" env BRISVANE_ROOT="$dir/root" PATH="$lab_bin:$PATH" "$@"
}

# The installed version of host I's product.
lab_installed_version() {
  BRISVANE_ROOT="$(lab_host_dir "$1")/root" "$lab_bin/brisvane" reg query 'HKLM\software\vrenko' /v version 2>/dev/null |
    awk '$1 == "version" { print $3 }'
}

# Whether host I has installed exactly the package in DIR: its version recorded,
# every file the package lists installed with the package's own SHA-256.
lab_installed_exactly() {
  local i=$1 package=$2 installed entry want got
  [ "$(lab_installed_version "$i")" = "$(cat "$package/version.txt")" ] || return 1
  installed=$(BRISVANE_ROOT="$(lab_host_dir "$i")/root" "$lab_bin/brisvane" path 'C:\Program Files\Talven')
  while IFS= read -r entry; do
    case "$entry" in '' | '#'*) continue ;; esac
    want=$(sha256sum <"$package/$entry" | cut -d' ' -f1)
    got=$(sha256sum <"$installed/$entry" 2>/dev/null | cut -d' ' -f1) || return 1
    [ "$want" = "$got" ] || return 1
  done <"$package/files.lst"
}

# What differs between host I's installed product and the package in DIR: one line
# per file, with the count of differing bytes.
lab_installed_differences() {
  local i=$1 package=$2 installed entry
  installed=$(BRISVANE_ROOT="$(lab_host_dir "$i")/root" "$lab_bin/brisvane" path 'C:\Program Files\Talven')
  printf 'version %s\n' "$(lab_installed_version "$i")"
  while IFS= read -r entry; do
    case "$entry" in '' | '#'*) continue ;; esac
    if [ ! -f "$installed/$entry" ]; then
      printf '%s: missing\n' "$entry"
    elif ! cmp -s "$package/$entry" "$installed/$entry"; then
      printf '%s: %s bytes differ (sizes %s and %s)\n' "$entry" \
        "$(cmp -l "$package/$entry" "$installed/$entry" 2>/dev/null | wc -l)" \
        "$(stat -c %s "$package/$entry")" "$(stat -c %s "$installed/$entry")"
    fi
  done <"$package/files.lst"
}

# Host links with a shape: a vde_switch hub on tap taI and a wirefilter between it
# and tap tbI, both in the core namespace; the wirefilter's management socket changes
# the link while it runs. Partitions are nftables rules on the core's bridges: a cut
# link drops every frame to or from its host, as a pulled cable would.

declare -gA lab_link_profile_of=()

lab_link_dir() { printf '%s/link%s' "$lab_run" "$1"; }
lab_link_mgmt() { printf '%s/link%s/mgmt' "$lab_run" "$1"; }

# The cut links: a set of the core's host-side ports, dropped both ways.
lab_cut_setup() {
  ip netns exec "$(lab_core)" nft -f - <<'TXT'
table bridge lab {
  set cut { type ifname; }
  chain forward {
    type filter hook forward priority 0; policy accept;
    iifname @cut drop
    oifname @cut drop
  }
}
TXT
}

# lab_link_start I PROFILE: starts host I's link shaped as PROFILE.
lab_link_start() {
  local i=$1 dir core
  dir=$(lab_link_dir "$i")
  core=$(lab_core)
  mkdir -p "$dir"
  ip netns exec "$core" vde_switch --daemon --hub --tap "ta$i" --sock "$dir/switch" \
    --pidfile "$dir/switch.pid" </dev/null >"$dir/switch.log" 2>&1
  # wirefilter reads commands on standard input as well: an open, silent pipe keeps it.
  ip netns exec "$core" setsid -f sh -c \
    "sleep infinity | exec wirefilter -v '$dir/switch:tap://tb$i' -M '$dir/mgmt'" </dev/null >"$dir/filter.log" 2>&1
  lab_wait_until 10 test -S "$dir/mgmt" || die "host $i's wirefilter did not start: $(cat "$dir/filter.log")"
  lab_link_set "$i" "$2"
}

# lab_link_set I PROFILE: reshapes host I's link, also while traffic runs.
lab_link_set() {
  lab_profile_commands "$2" | python3 "$lab_tools/wfctl.py" "$(lab_link_mgmt "$1")" ||
    die "host $1's link did not take the profile $2"
  lab_link_profile_of[$1]=$2
}

# lab_link_command I COMMAND...: one wirefilter command ("loss 5", "delay 20+5").
lab_link_command() {
  local i=$1
  shift
  python3 "$lab_tools/wfctl.py" "$(lab_link_mgmt "$i")" "$@"
}

lab_link_cut() { ip netns exec "$(lab_core)" nft add element bridge lab cut "{ \"v$1\" }"; }
lab_link_restore() { ip netns exec "$(lab_core)" nft delete element bridge lab cut "{ \"v$1\" }"; }
lab_link_is_cut() { ip netns exec "$(lab_core)" nft get element bridge lab cut "{ \"v$1\" }" >/dev/null 2>&1; }

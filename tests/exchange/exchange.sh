#!/usr/bin/env bash
# A packet exchange between the Linux build and the Windows build under Wine, over
# loopback: one peer program is the site, the other the console (PacketPeer.cpp).
#
#   exchange.sh WINE_RUN WINDOWS_PEER LINUX_PEER windows-console|linux-console
#
# Exit 0 when both ends' checks held, 77 (skipped) when the Linux peer is not built.
set -uo pipefail

wine_run=$1 windows_peer=$2 linux_peer=$3 direction=$4
if [ ! -x "$linux_peer" ]; then
  echo "skipped: the Linux peer $linux_peer is not built (./run build builds it)"
  exit 77
fi
case $direction in
  windows-console)
    site=("$linux_peer" site windows)
    console=("$wine_run" "$windows_peer" console linux) ;;
  linux-console)
    site=("$wine_run" "$windows_peer" site linux)
    console=("$linux_peer" console windows) ;;
  *) echo "exchange.sh: unknown direction $direction" >&2; exit 2 ;;
esac

# Every wait is bounded: a peer that hangs fails the test instead of holding it.
coproc SITE { exec timeout 240 "${site[@]}"; }
site_pid=$SITE_PID
# Kept open past the site's end, when bash lets go of the coprocess's own.
exec {site_out}<&"${SITE[0]}"
if ! read -r -t 120 word port <&"$site_out" || [ "$word" != port ]; then
  echo "the site did not say its port"
  kill "$site_pid" 2>/dev/null
  wait "$site_pid"
  exit 1
fi
timeout 240 "${console[@]}" "$port"
console_rc=$?
site_said=$(timeout 60 cat <&"$site_out")
wait "$site_pid"
site_rc=$?
echo "$site_said"
echo "console: exit $console_rc, site: exit $site_rc"
[ "$console_rc" -eq 0 ] && [ "$site_rc" -eq 0 ]

#!/usr/bin/env bash
# The demo: a whole update from a console to a site, each on a machine root of its
# own. The site has version 1 of the example product installed and running; the
# console signs version 2 (a copy of examples/package) with a key of its own and
# pushes it; the site trusts that key only, and checks the signature before it
# installs anything.
#
#   examples/demo.sh BUILD_DIR
set -euo pipefail

build=$(cd "${1:?usage: demo.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
brisvane="$build/bin/brisvane"
work=$(mktemp -d "${TMPDIR:-/tmp}/brisvane-demo.XXXXXX")
site_root="$work/site"
console_root="$work/console"
pids=()

cleanup() {
  for pid in "${pids[@]}"; do
    kill -TERM "$pid" 2>/dev/null || true
  done
  for pid in "${pids[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

say() { printf '\n== %s\n' "$*"; }

# A port nobody listens on, outside the range the system takes outgoing
# connections' local ports from: there no closing connection of another program
# can hold it.
free_port() {
  local low=32768 high=60999 port
  read -r low high < /proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || true
  for _ in $(seq 1 200); do
    port=$((10000 + RANDOM % 55000))
    [ "$port" -ge "$low" ] && [ "$port" -le "$high" ] && continue
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      echo "$port"
      return 0
    fi
  done
  echo "demo: no free port found" >&2
  return 1
}

# Waits until a log file holds a line matching a pattern (at most 20 seconds).
wait_for_line() {
  local file=$1 pattern=$2
  for _ in $(seq 1 200); do
    grep -q -- "$pattern" "$file" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "demo: gave up waiting for '$pattern' in $file" >&2
  cat "$file" >&2 || true
  return 1
}

mkdir -p "$site_root" "$console_root"
export PATH="$build/bin:$PATH"

say "The site's machine: installing Talven Host 1.0.0.0001"
BRISVANE_ROOT="$site_root" "$here/product-v1/install.sh" "$brisvane"

say "The console's machine: a signing key, and the package signed with it"
"$brisvane" package keygen --out "$work/signing.key"
ls -l "$work/signing.key" "$work/signing.key.pub"
cp -r "$here/package" "$work/package"
"$brisvane" package sign "$work/package" --key "$work/signing.key"
"$brisvane" package verify "$work/package" --key "$work/signing.key.pub"

say "The site's running application"
BRISVANE_ROOT="$site_root" "$brisvane" app --title "Talven Host" > "$work/app.log" 2>&1 &
pids+=($!)
wait_for_line "$work/app.log" "running"
cat "$work/app.log"

# Another program may take the port between the choice and the site's listen:
# then the site says so and ends, and another port is tried.
site_pid=
for _ in $(seq 1 10); do
  port=$(free_port)
  say "The site, listening on port $port"
  BRISVANE_ROOT="$site_root" "$brisvane" site --port "$port" --trust "$work/signing.key.pub" > "$work/site.log" 2>&1 &
  site_pid=$!
  pids+=("$site_pid")
  for _ in $(seq 1 200); do
    grep -q "only packages signed by a trusted key" "$work/site.log" 2>/dev/null && break 2
    kill -0 "$site_pid" 2>/dev/null || break
    sleep 0.1
  done
  cat "$work/site.log"
  if kill -0 "$site_pid" 2>/dev/null; then
    echo "demo: the site did not start" >&2
    exit 1
  fi
  site_pid=
done
[ -n "$site_pid" ] || { echo "demo: the site could not listen on any port tried" >&2; exit 1; }
cat "$work/site.log"

# The console's progress control is saved as a picture, kept after the demo.
mkdir -p "$build/demo"
picture="$build/demo/progress.png"
rm -f "$picture"

say "The console pushes the signed package (version $(cat "$work/package/version.txt"))"
status=0
(cd "$work" && BRISVANE_ROOT="$console_root" "$brisvane" console push --site "127.0.0.1:$port" \
  --package "$work/package" --yes --progress-picture "$picture") || status=$?

wait_for_line "$work/site.log" "connection closed" || true
say "What the site printed"
cat "$work/site.log"

say "The site's installed version"
BRISVANE_ROOT="$site_root" "$brisvane" reg query 'HKLM\software\vrenko' /v version

installed=$(BRISVANE_ROOT="$site_root" "$brisvane" path 'C:\Program Files\Talven')
say "The site's installed files (C:\\Program Files\\Talven)"
(cd "$installed" && find . -type f | sort)

backup=$(BRISVANE_ROOT="$site_root" "$brisvane" path 'c:\SITE_BACKUP')
say "The backup's history (c:\\SITE_BACKUP\\history.dat)"
tr -d '\0' < "$backup/history.dat"
echo

if [ -f "$picture" ]; then
  say "The console's progress control when the last file was sent: $picture"
fi

if [ "$status" -eq 0 ]; then
  say "Done: the site verified the package's signature, setup succeeded; version 2 is installed."
else
  say "The update did not succeed (console exit status $status)."
fi
exit "$status"

#!/usr/bin/env bash
# Pushes that send only what changed, on the loopback: a package of text, binaries
# and already-compressed data (BRISVANE_BENCH_DELTA_MIB, default 64 MiB, in five
# files beside the example package) is pushed to a site that keeps what it installs;
# then a new version with 2 % of its bytes changed in three files, the console told
# the link is slow (BRISVANE_LINK_RATE) so that it speaks deltas as over a rural
# line. Goal: the second push's wire bytes (what the console reports: answers,
# signatures and deltas) at most 1.05 times the changed bytes plus 1 % of the
# package. Then versions whose every file changed, pushed as the console chooses
# on the loopback (it measures the link and speaks no delta) and with deltas kept
# off, in turns (BRISVANE_BENCH_DELTA_RUNS rounds, default 3): goal, the median of
# the first at most 1.05 times that of the second. The same version
# pushed with deltas forced on is timed beside it: what the console saves itself by
# not trying them on a fast link.
#
#   bench/delta-push.sh BUILD_DIR
set -euo pipefail

build=$(cd "${1:?usage: bench/delta-push.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
brisvane="$build/bin/brisvane"
mib=${BRISVANE_BENCH_DELTA_MIB:-64}
work=$(mktemp -d "${TMPDIR:-/tmp}/brisvane-delta.XXXXXX")
pid=
cleanup() {
  [ -z "$pid" ] || { kill -TERM "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; }
  rm -rf "$work"
}
trap cleanup EXIT
export PATH="$build/bin:$PATH"

part=$(( (mib << 20) / 5 ))
# A payload file of a version. The pipes end early on purpose (head closes them).
make_file() {  # make_file NAME KIND
  local out="$work/package/$1"
  case "$2" in
    text) { head -c $((part / 3)) /dev/urandom | od -An -tx1 -v | head -c "$part" >"$out"; } || true ;;
    binary) { head -c "$part" /dev/urandom | od -An -tu2 -w32 -v | head -c "$part" >"$out"; } || true ;;
    random) head -c "$part" /dev/urandom >"$out" ;;
  esac
}
make_version() {
  make_file notes.txt text
  make_file engine.dll binary
  make_file tables.dat binary
  make_file media.pak random
  make_file archive.zst random
}

cp -R "$here/examples/package" "$work/package"
make_version
package_bytes=$(du -sb "$work/package" | cut -f1)

root="$work/site"
mkdir -p "$root/work" "$work/console"
BRISVANE_ROOT="$root" "$here/examples/product-v1/install.sh" "$brisvane" >/dev/null
port=$((20000 + RANDOM % 40000))
(cd "$root/work" && exec env BRISVANE_ROOT="$root" "$brisvane" site --port "$port" --cache-size 4G >"$root/site.log" 2>&1) &
pid=$!
for _ in $(seq 1 300); do grep -q "listening on port\|cannot listen" "$root/site.log" 2>/dev/null && break; sleep 0.1; done
grep -q "listening on port $port" "$root/site.log" || { echo "delta: the site did not start" >&2; cat "$root/site.log" >&2; exit 1; }

now() { date +%s.%N; }
seconds=
push() {  # push [LINK_RATE]: one push, its time in $seconds and its JSON lines in console.json
  local start; start=$(now)
  (cd "$work/console" && env BRISVANE_ROOT="$work/console" ${1:+BRISVANE_LINK_RATE=$1} "$brisvane" console push \
    --site "127.0.0.1:$port" --package "$work/package" --yes --json --timeout 900 \
    >"$work/console.json" 2>"$work/console.log") ||
    { echo "delta: a push failed" >&2; tail -n 20 "$work/console.log" >&2; exit 1; }
  seconds=$(awk -v a="$(now)" -v b="$start" 'BEGIN { print a - b }')
}
total_of() {  # total_of MEMBER: the transfer-total event's member, 0 without one
  grep '"state":"transfer-total"' "$work/console.json" | sed -n "s/.*\"$1\":\([0-9-]*\).*/\1/p" | head -1 | grep . || echo 0
}

push
full=$seconds

# 2 % of the package's bytes, in three files, each changed in one run in its middle.
changed=$((package_bytes / 50))
for name in notes.txt engine.dll media.pak; do
  head -c $((changed / 3)) /dev/urandom | dd of="$work/package/$name" bs=64K iflag=fullblock seek=$((part / 2)) \
    oflag=seek_bytes conv=notrunc status=none
done
push 250000
second=$seconds
wire=$(total_of wire-bytes)
goal=$(awk -v c="$changed" -v p="$package_bytes" 'BEGIN { printf "%d", 1.05 * c + 0.01 * p }')
verdict=$([ "$wire" -le "$goal" ] && echo met || echo MISSED)
printf 'delta: second push, 2 %% changed: %d wire bytes for %d changed bytes (%.2f times; goal at most %d bytes: %s), %.1f s against the full push'"'"'s %.1f s\n' \
  "$wire" "$changed" "$(awk -v w="$wire" -v c="$changed" 'BEGIN { print w / c }')" "$goal" "$verdict" "$second" "$full"

# Rounds of a new version pushed as the console chooses on the loopback, and one
# pushed with deltas kept off (the link said to be fast), in turns; the medians.
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
chosen=()
plain=()
for round in $(seq 1 "${BRISVANE_BENCH_DELTA_RUNS:-3}"); do
  for way in chosen plain; do
    [ $((round % 2)) = 1 ] || way=$([ "$way" = chosen ] && echo plain || echo chosen)
    make_version
    if [ "$way" = chosen ]; then push; chosen+=("$seconds"); else push 1e12; plain+=("$seconds"); fi
  done
done
measured=$(median "${chosen[@]}")
full=$(median "${plain[@]}")
ratio=$(awk -v a="$measured" -v b="$full" 'BEGIN { print a / b }')
verdict=$(awk -v r="$ratio" 'BEGIN { print (r <= 1.05 ? "met" : "MISSED") }')
printf 'delta: every file changed, the link measured: %.2f s against a push with deltas off'"'"'s %.2f s: %.3f times (goal at most 1.05: %s)\n' \
  "$measured" "$full" "$ratio" "$verdict"
make_version
push 250000
printf 'delta: every file changed, deltas forced on the loopback: %.2f s (%.3f times the full push), %s wire bytes for %d\n' \
  "$seconds" "$(awk -v a="$seconds" -v b="$full" 'BEGIN { print a / b }')" "$(total_of wire-bytes)" "$package_bytes"

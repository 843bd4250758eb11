#!/usr/bin/env bash
# The fleet push: one 256 MiB package pushed by one console to 8 sites on this
# machine (each a site process on a machine root of its own), with --parallel 8,
# against the same 8 pushes one after the other, the two alternating over several
# rounds. The goal: the parallel push takes at most 0.5 of the sequential time.
#
#   bench/fleet.sh BUILD_DIR        (BRISVANE_BENCH_FLEET_RUNS rounds, default 3)
set -euo pipefail

build=$(cd "${1:?usage: bench/fleet.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
brisvane="$build/bin/brisvane"
sites=8
rounds=${BRISVANE_BENCH_FLEET_RUNS:-3}
goal=0.5
work=$(mktemp -d "${TMPDIR:-/tmp}/brisvane-fleet.XXXXXX")
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
export PATH="$build/bin:$PATH"

# The package: the example package with one more file of 256 MiB.
cp -R "$here/examples/package" "$work/package"
head -c $((256 << 20)) /dev/urandom > "$work/package/payload.bin"
sync

free_port() {
  local port
  for _ in $(seq 1 200); do
    port=$((20000 + RANDOM % 40000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then echo "$port"; return 0; fi
  done
  echo "fleet: no free port found" >&2
  return 1
}

addresses=()
for i in $(seq 1 "$sites"); do
  root="$work/site$i"
  mkdir -p "$root/work"
  BRISVANE_ROOT="$root" "$here/examples/product-v1/install.sh" "$brisvane" >/dev/null
  # A port found free may be taken before the site binds it: then another is tried.
  for attempt in 1 2 3 4 5; do
    port=$(free_port)
    (cd "$root/work" && exec env BRISVANE_ROOT="$root" "$brisvane" site --port "$port" >"$root/site.log" 2>&1) &
    pid=$!
    for _ in $(seq 1 300); do grep -q "listening on port\|cannot listen" "$root/site.log" 2>/dev/null && break; sleep 0.1; done
    if grep -q "listening on port $port" "$root/site.log"; then pids+=("$pid"); break; fi
    wait "$pid" 2>/dev/null || true
    [ "$attempt" -lt 5 ] || { echo "fleet: site $i did not start" >&2; cat "$root/site.log" >&2; exit 1; }
  done
  addresses+=("127.0.0.1:$port")
done

mkdir -p "$work/console"
push() {  # push SITE...: one console push to the sites given
  local args=()
  for address in "$@"; do args+=(--site "$address"); done
  (cd "$work/console" && BRISVANE_ROOT="$work/console" "$brisvane" console push --package "$work/package" --yes \
    --parallel "$sites" --timeout 600 "${args[@]}" >"$work/console.log" 2>&1) ||
    { echo "fleet: a push failed" >&2; tail -n 20 "$work/console.log" >&2; exit 1; }
}
now() { date +%s.%N; }

sequential=()
parallel=()
for round in $(seq 1 "$rounds"); do
  run_sequential() {
    local start; start=$(now)
    for address in "${addresses[@]}"; do push "$address"; done
    sequential+=("$(awk -v a="$(now)" -v b="$start" 'BEGIN { print a - b }')")
  }
  run_parallel() {
    local start; start=$(now)
    push "${addresses[@]}"
    parallel+=("$(awk -v a="$(now)" -v b="$start" 'BEGIN { print a - b }')")
  }
  if [ $((round % 2)) -eq 1 ]; then run_sequential; run_parallel; else run_parallel; run_sequential; fi
  printf '  round %d: 8 pushes one after the other %.2f s, one push to 8 sites %.2f s\n' "$round" \
    "${sequential[-1]}" "${parallel[-1]}"
done

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
seq_median=$(median "${sequential[@]}")
par_median=$(median "${parallel[@]}")
ratio=$(awk -v p="$par_median" -v s="$seq_median" 'BEGIN { print p / s }')
met=$(awk -v r="$ratio" -v g="$goal" 'BEGIN { print (r <= g) ? 1 : 0 }')
printf 'fleet push, 256 MiB to %d sites: one after the other %.2f s, --parallel %d %.2f s (medians of %d, %d cores)\n' \
  "$sites" "$seq_median" "$sites" "$par_median" "$rounds" "$(nproc)"
printf 'time ratio parallel/sequential: %.2f (goal <= %.1f): %s\n' "$ratio" "$goal" "$([ "$met" = 1 ] && echo "goal met" || echo "goal MISSED")"

#!/usr/bin/env bash
# Runs a Windows program under Wine, in the Wine prefix of the build it belongs to
# (BRISVANE_WINEPREFIX, else wine-prefix/ beside the program's bin/ folder), never in
# the user's own. The prefix is made on first use, with Wine's null graphics driver
# (windows need no display) and no crash dialog (a crash ends the program).
#
#   wine-run.sh PROGRAM [ARGUMENTS...]
#   wine-run.sh --prefix-only PROGRAM   makes the prefix and runs nothing
set -euo pipefail

prefix_only=0
if [ "${1:-}" = "--prefix-only" ]; then
  prefix_only=1
  shift
fi
program=$1
shift
if [ -z "${BRISVANE_WINEPREFIX:-}" ]; then
  BRISVANE_WINEPREFIX=$(cd "$(dirname "$program")/.." && pwd)/wine-prefix
fi
export WINEPREFIX=$BRISVANE_WINEPREFIX
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
# No display: Wine must not look for one.
unset DISPLAY WAYLAND_DISPLAY

# Tests discovered at once make the prefix once: the first holds the lock.
if [ ! -f "$WINEPREFIX/.brisvane-ready" ]; then
  mkdir -p "$WINEPREFIX"
  exec 9>"$WINEPREFIX.lock"
  flock 9
  if [ ! -f "$WINEPREFIX/.brisvane-ready" ]; then
    wineboot --init >/dev/null 2>&1
    wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
    wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
    wineserver --wait
    touch "$WINEPREFIX/.brisvane-ready"
  fi
  exec 9>&-
fi
[ "$prefix_only" -eq 0 ] || exit 0
# A program that fails without a word never started: Wine, under load, now and then
# fails to start one (every test prints before anything else). That alone is tried
# once more, and said; a program that printed anything keeps its outcome.
printed=$(mktemp "${TMPDIR:-/tmp}/wine-run.XXXXXX")
trap 'rm -f "$printed"' EXIT
for try in 1 2; do
  status=0
  wine "$program" "$@" | tee "$printed" || status=${PIPESTATUS[0]}
  if [ "$status" -eq 0 ] || [ -s "$printed" ] || [ "$try" -eq 2 ]; then exit "$status"; fi
  echo "wine-run: $(basename "$program") ended with status $status before printing anything; starting it once more" >&2
done

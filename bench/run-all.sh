#!/usr/bin/env bash
# Runs every benchmark of a build folder (the argument); each one reports its
# speed as a ratio against the simplest tool doing the same work in the same run.
set -euo pipefail
build=${1:?usage: bench/run-all.sh BUILD_DIR}

"$build/bin/bench_dircopy"
"$build/bin/bench_wait"
"$build/bin/bench_update"
"$build/bin/bench_transfer"
"$build/bin/bench_progress"
"$(dirname "${BASH_SOURCE[0]}")/fleet.sh" "$build"
"$build/bin/bench_burst"
"$build/bin/bench_delta"
"$(dirname "${BASH_SOURCE[0]}")/delta-push.sh" "$build"

#!/usr/bin/env bash
# Builds the benchmarks (Release, build-bench/) and runs them. Optional
# arguments are passed to ctest, e.g. ./scripts/bench.sh -R records
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${HARKWELL_BENCH_DIR:-$here/build-bench}
"$here/scripts/install-deps.sh" --bench
HARKWELL_BUILD_DIR="$build" HARKWELL_BUILD_TYPE=Release "$here/scripts/build.sh" \
    -DHARKWELL_BUILD_TESTS=ON -DHARKWELL_BUILD_BENCH=ON
cd "$build"
ctest -L bench --verbose --timeout 3600 "$@"

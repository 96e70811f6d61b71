#!/usr/bin/env bash
# Installs what is missing, builds Harkwell with its tests and runs every
# test through CTest. Benchmarks and fuzzing have their own commands
# (scripts/bench.sh, scripts/fuzz.sh) and are not part of this run.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${HARKWELL_BUILD_DIR:-$here/build}
"$here/scripts/install-deps.sh"
# Under CI the sources must be as the formatter writes them (warnings are
# errors there too: scripts/build.sh).
if [ "${CI:-}" = "true" ]; then
  "$here/scripts/check-format.sh"
fi
"$here/scripts/build.sh" -DHARKWELL_BUILD_TESTS=ON
cd "$build"
ctest --output-on-failure -j "${HARKWELL_TEST_JOBS:-$(nproc)}" --timeout 600 "$@"

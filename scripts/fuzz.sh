#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer (build-fuzz/) and runs each
# for a short while. FUZZ_SECONDS sets the time per target (default 60);
# FUZZ_JOBS runs that many targets side by side (default 1, one after another).
# Further arguments go to ctest (-R records picks targets by name).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${HARKWELL_FUZZ_DIR:-$here/build-fuzz}
"$here/scripts/install-deps.sh" --fuzz
# Only the fuzz programs (target harkwell_fuzz) and what they link are built;
# the tests are configured so that CTest knows the fuzz runs.
CC=clang CXX=clang++ HARKWELL_BUILD_DIR="$build" HARKWELL_BUILD_TARGET=harkwell_fuzz "$here/scripts/build.sh" \
    -DHARKWELL_BUILD_TESTS=ON -DHARKWELL_BUILD_FUZZ=ON
cd "$build"
FUZZ_SECONDS=${FUZZ_SECONDS:-60} ctest -L fuzz --verbose --timeout 7200 -j "${FUZZ_JOBS:-1}" "$@"

#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer (build-fuzz/) and runs each
# for a short while. FUZZ_SECONDS sets the time per target (default 60);
# FUZZ_JOBS runs that many targets side by side (default 1, one after another).
# Further arguments go to ctest (-R records picks targets by name).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${HARKWELL_FUZZ_DIR:-$here/build-fuzz}
"$here/scripts/install-deps.sh"
need=()
for p in clang libclang-rt-14-dev; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
    apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${need[@]}"
fi
CC=clang CXX=clang++ HARKWELL_BUILD_DIR="$build" "$here/scripts/build.sh" \
    -DHARKWELL_BUILD_TESTS=ON -DHARKWELL_BUILD_FUZZ=ON
cd "$build"
FUZZ_SECONDS=${FUZZ_SECONDS:-60} ctest -L fuzz --verbose --timeout 7200 -j "${FUZZ_JOBS:-1}" "$@"

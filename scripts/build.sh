#!/usr/bin/env bash
# Configures and builds Harkwell in build/ (or $HARKWELL_BUILD_DIR);
# $HARKWELL_BUILD_TARGET builds that target alone. Under CI (CI=true) a
# warning in our own code is an error (HARKWELL_WERROR, cmake/Warnings.cmake).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${HARKWELL_BUILD_DIR:-$here/build}
jobs=${HARKWELL_JOBS:-$(nproc)}
ci_flags=()
if [ "${CI:-}" = "true" ]; then
  ci_flags=(-DHARKWELL_WERROR=ON)
fi
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=${HARKWELL_BUILD_TYPE:-RelWithDebInfo} "${ci_flags[@]}" "$@"
cmake --build "$build" -j "$jobs" ${HARKWELL_BUILD_TARGET:+--target "$HARKWELL_BUILD_TARGET"}

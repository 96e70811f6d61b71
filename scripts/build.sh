#!/usr/bin/env bash
# Configures and builds Harkwell in build/ (or $HARKWELL_BUILD_DIR);
# $HARKWELL_BUILD_TARGET builds that target alone.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${HARKWELL_BUILD_DIR:-$here/build}
jobs=${HARKWELL_JOBS:-$(nproc)}
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=${HARKWELL_BUILD_TYPE:-RelWithDebInfo} "$@"
cmake --build "$build" -j "$jobs" ${HARKWELL_BUILD_TARGET:+--target "$HARKWELL_BUILD_TARGET"}

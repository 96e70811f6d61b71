#!/usr/bin/env bash
# Regenerates the look's reference images (tests/fixtures/lookandfeel/*.png)
# from the current drawing code: builds the look tests and runs the
# reference-image cases with HARKWELL_REGENERATE_REFERENCE_IMAGES=1.
# Review the new images before committing them.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${HARKWELL_BUILD_DIR:-$here/build}
cmake -S "$here" -B "$build" -DHARKWELL_BUILD_TESTS=ON >/dev/null
cmake --build "$build" --target lookandfeel_tests -j "${HARKWELL_JOBS:-$(nproc)}"
HARKWELL_REGENERATE_REFERENCE_IMAGES=1 HARKWELL_SOURCE_DIR="$here" \
    "$build/lookandfeel/tests/lookandfeel_tests" --gtest_filter='ReferenceImages.*'
ls -l "$here/tests/fixtures/lookandfeel/"

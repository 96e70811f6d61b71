#!/usr/bin/env bash
# Builds the application's code and its tests under ThreadSanitizer
# (build-tsan/, or $HARKWELL_TSAN_DIR) and runs every test through CTest.
# Not part of the default test run. Each instrumented process, the helper
# programs the tests start included, writes its race reports to
# build-tsan/tsan-reports/; the summary at the end counts them, and the run
# fails when there is any. scripts/tsan-suppressions.txt holds the
# suppressions, each for library code and each explained.
# Further arguments go to ctest (-R database picks tests by name).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${HARKWELL_TSAN_DIR:-$here/build-tsan}
"$here/scripts/install-deps.sh"
HARKWELL_BUILD_DIR="$build" "$here/scripts/build.sh" \
    -DHARKWELL_BUILD_TESTS=ON -DHARKWELL_SANITIZER=thread
reports="$build/tsan-reports"
rm -rf "$reports"
mkdir -p "$reports"
export TSAN_OPTIONS="suppressions=$here/scripts/tsan-suppressions.txt log_path=$reports/report halt_on_error=0 second_deadlock_stack=1 history_size=4 ${TSAN_OPTIONS:-}"
cd "$build"
status=0
ctest --output-on-failure -j "${HARKWELL_TEST_JOBS:-$(nproc)}" --timeout 1800 "$@" || status=$?
races=0
shopt -s nullglob
files=("$reports"/report.*)
if [ ${#files[@]} -gt 0 ]; then
    races=$(cat "${files[@]}" | grep -c '^WARNING: ThreadSanitizer:' || true)
fi
echo "ThreadSanitizer: $races report(s) in ${#files[@]} process(es); reports in $reports"
if [ "$races" -gt 0 ]; then
    cat "${files[@]}" | grep '^SUMMARY: ThreadSanitizer:' | sort | uniq -c | sort -rn
    status=1
fi
exit $status

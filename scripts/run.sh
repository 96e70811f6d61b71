#!/usr/bin/env bash
# Installs what is missing, builds Harkwell and starts it. Without a display
# the application runs under a virtual X server.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh"
HARKWELL_BUILD_TESTS=OFF "$here/scripts/build.sh" -DHARKWELL_BUILD_TESTS=OFF
app="${HARKWELL_BUILD_DIR:-$here/build}/Harkwell/Harkwell"
# harkwell:// links (the browser sign-in) open through this entry, which
# hands them to the running instance.
"$here/scripts/install-desktop-entry.sh" "$app" || echo "Could not install the harkwell.desktop entry."
# The local stand-in of the maker's web API (HTTPS on localhost:44316, the
# build's default base address), unless one is already serving there.
standin=""
if ! (exec 3<>/dev/tcp/127.0.0.1/44316) 2>/dev/null; then
    "${HARKWELL_BUILD_DIR:-$here/build}/bin/holtapi" --port 44316 --log "${TMPDIR:-/tmp}/harkwell-holtapi.log" &
    standin=$!
    trap '[ -n "$standin" ] && kill "$standin" 2>/dev/null' EXIT
fi
status=0
if [ -n "${DISPLAY:-}" ]; then
    "$app" || status=$?
else
    echo "No display: starting Harkwell under Xvfb (display :99 style, see xvfb-run)."
    xvfb-run -a -s "-screen 0 1600x1000x24" "$app" || status=$?
fi
exit $status

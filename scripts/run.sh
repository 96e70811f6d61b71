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
if [ -n "${DISPLAY:-}" ]; then
    exec "$app"
else
    echo "No display: starting Harkwell under Xvfb (display :99 style, see xvfb-run)."
    exec xvfb-run -a -s "-screen 0 1600x1000x24" "$app"
fi

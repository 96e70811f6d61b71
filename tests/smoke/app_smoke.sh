#!/usr/bin/env bash
# Smoke test of the whole application: start it under a virtual X display
# with a private application-data folder, check that it is still running
# after a few seconds, then ask it to quit and check that it leaves.
set -u
app="$1"

if [ -z "${DISPLAY:-}" ] || { [ -n "${SMOKE_FORCE_XVFB:-}" ] && [ -z "${SMOKE_UNDER_XVFB:-}" ]; }; then
    # Re-enter this script under a virtual X server.
    exec xvfb-run -a -s "-screen 0 1600x1000x24" env SMOKE_UNDER_XVFB=1 bash "$0" "$@"
fi

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
export HOME="$root/home" XDG_CONFIG_HOME="$root/config" HARKWELL_APPDATA_DIR="$root/appdata"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$HARKWELL_APPDATA_DIR"

"$app" >"$root/app.out" 2>&1 &
pid=$!
sleep "${SMOKE_SECONDS:-5}"
if ! kill -0 "$pid" 2>/dev/null; then
    wait "$pid"; status=$?
    echo "application exited early with status $status"
    cat "$root/app.out"
    exit 1
fi
log="$HARKWELL_APPDATA_DIR/diagnosticlogs/harkwell.log"
if ! grep -q "Harkwell Version: " "$log" 2>/dev/null; then
    echo "no start banner in $log"
    cat "$root/app.out"
    kill -KILL "$pid"
    exit 1
fi
kill -TERM "$pid"
for _ in $(seq 1 100); do
    if ! kill -0 "$pid" 2>/dev/null; then
        echo "application started and quit"
        exit 0
    fi
    sleep 0.2
done
kill -KILL "$pid"
echo "application did not quit within 20 s of SIGTERM"
cat "$root/app.out"
exit 1

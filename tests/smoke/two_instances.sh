#!/usr/bin/env bash
# Two instances of the application for one user, each with its own HOME, XDG
# folders and application-data folder (two sessions, or a test run beside the
# user's program), from the same bundle, on one private X display:
#   1. both start, each with a catalogue server of its own data folder;
#   2. quitting the second (SIGTERM) leaves the first one's server running
#      and collected by nobody else (the same process, not a zombie);
#   3. SIGKILL of the first leaves no server of its folder within 2 s;
#   4. the next start on the first folder brings its catalogue up again, and
#      SIGTERM then ends it with no server left.
set -u
. "$(dirname "$0")/../support/private_display.sh"
app=$(realpath "$1")
bound=${SMOKE_QUIT_BOUND:-25}

root=$(mktemp -d /tmp/harkwell-two.XXXXXX)
# A private copy of the bundle, so that nothing here can reach the servers of
# other test runs started from the build's bundle.
mkdir -p "$root/bundle"
cp -a "$(dirname "$app")" "$root/bundle/"
app="$root/bundle/$(basename "$(dirname "$app")")/$(basename "$app")"
export HARKWELL_BUNDLE_DIR
HARKWELL_BUNDLE_DIR=$(dirname "$app")
failures=0
xvfb=""; wm=""; pid_a=""; pid_b=""

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The application-data folder of instance NAME; like a user's, its path holds
# the product's name.
appdata() { echo "$root/$1/home/.config/Holtmark/Harkwell"; }

# Process ids of live catalogue servers of instance NAME's data folder.
servers_of() {
    local p
    for p in $(pgrep -f -- "--dbpath $(appdata "$1")/"); do
        [ "$(ps -o stat= -p "$p" 2>/dev/null | cut -c1)" = "Z" ] && continue
        kill -0 "$p" 2>/dev/null && echo "$p"
    done | sort -u
}
zombie() { [ "$(ps -o stat= -p "$1" 2>/dev/null | cut -c1)" = "Z" ]; }

cleanup() {
    for p in $pid_a $pid_b; do kill -KILL "$p" 2>/dev/null; done
    for n in a b; do for p in $(servers_of $n); do kill -KILL "$p" 2>/dev/null; done; done
    [ -n "$wm" ] && kill "$wm" 2>/dev/null
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
    wait 2>/dev/null
    if [ -n "${SMOKE_KEEP:-}" ]; then
        mkdir -p "$SMOKE_KEEP"
        for n in a b; do cp "$(appdata $n)/diagnosticlogs/harkwell.log" "$SMOKE_KEEP/harkwell-$n.log" 2>/dev/null; done
        cp "$root"/*.out "$SMOKE_KEEP"/ 2>/dev/null
    fi
    rm -rf "$root"
}
trap cleanup EXIT

start_private_display "$root" || exit 1

# start NAME: starts instance NAME in the background (its pid in $started)
# and waits until its catalogue server runs; returns 1 if it does not.
start() {
    local n=$1 data; data=$(appdata "$n")
    mkdir -p "$root/$n/home" "$root/$n/config" "$root/$n/data" "$root/$n/cache" "$data/Settings"
    [ -d "$root/$n/run" ] || mkdir -m 0700 "$root/$n/run"
    # Verbose log lines, so the start-up states are written.
    printf '<?xml version="1.0" encoding="UTF-8"?>\n<Options>\n  <DefaultLogLevel value="3"/>\n</Options>\n' \
        >"$data/Settings/options.xml"
    HOME="$root/$n/home" XDG_CONFIG_HOME="$root/$n/config" XDG_DATA_HOME="$root/$n/data" \
    XDG_CACHE_HOME="$root/$n/cache" XDG_RUNTIME_DIR="$root/$n/run" HARKWELL_APPDATA_DIR="$data" \
        "$app" >>"$root/app-$n.out" 2>&1 &
    started=$!
    for _ in $(seq 1 600); do
        [ -n "$(servers_of "$n")" ] && return 0
        kill -0 "$started" 2>/dev/null || break
        sleep 0.1
    done
    fail "instance $n: no catalogue server of its own"
    return 1
}

# Waits until the catalogue of instance NAME has started up as far as the
# sign-in (no sign-in service runs here).
reaches_sign_in() {
    local log; log="$(appdata "$1")/diagnosticlogs/harkwell.log"
    for _ in $(seq 1 1200); do
        [ "$(grep -c "initStateWaitingForUserLogin" "$log" 2>/dev/null)" -gt "${2:-0}" ] && return 0
        sleep 0.1
    done
    return 1
}

# Waits for PID to end within the bound; its status in $status.
wait_for_end() {
    local pid=$1 deadline=$((SECONDS + bound))
    while kill -0 "$pid" 2>/dev/null && [ $SECONDS -lt $deadline ]; do sleep 0.1; done
    if kill -0 "$pid" 2>/dev/null; then status=timeout; return; fi
    wait "$pid"; status=$?
}

# 1. Both instances, each with its own server.
start a && pid_a=$started
start b && pid_b=$started
[ -n "$pid_a" ] && [ -n "$pid_b" ] || exit 1
reaches_sign_in a || fail "instance a: catalogue did not start up"
reaches_sign_in b || fail "instance b: catalogue did not start up"
server_a=$(servers_of a)
server_b=$(servers_of b)
[ "$(echo "$server_a" | wc -w)" = 1 ] || fail "instance a: servers '$server_a'"
[ "$(echo "$server_b" | wc -w)" = 1 ] || fail "instance b: servers '$server_b'"
[ "$server_a" != "$server_b" ] || fail "the instances share one server"

# 2. The second quits; the first one's server is left alone.
kill -TERM "$pid_b"
wait_for_end "$pid_b"
[ "$status" = "0" ] || fail "instance b: SIGTERM ended it with status $status"
pid_b=""
sleep 0.5
[ -z "$(servers_of b)" ] || fail "instance b: its server outlived it"
kill -0 "$server_a" 2>/dev/null || fail "instance a: its server $server_a was stopped by the other's quit"
zombie "$server_a" && fail "instance a: its server $server_a is a zombie"
[ "$(servers_of a)" = "$server_a" ] || fail "instance a: server changed from $server_a to '$(servers_of a)'"
grep -q "ended unexpectedly" "$(appdata a)/diagnosticlogs/harkwell.log" && fail "instance a: its server ended"
kill -0 "$pid_a" 2>/dev/null || fail "instance a: ended with the other"

# 3. SIGKILL of the first: its server goes within 2 s.
kill -KILL "$pid_a"
wait "$pid_a" 2>/dev/null
pid_a=""
gone=""
for _ in $(seq 1 20); do
    if [ -z "$(servers_of a)" ]; then gone=1; break; fi
    sleep 0.1
done
[ -n "$gone" ] || fail "instance a: server $(servers_of a) still runs 2 s after the program was killed"

# 4. The next start on the same folder succeeds, and quits cleanly.
before=$(grep -c "initStateWaitingForUserLogin" "$(appdata a)/diagnosticlogs/harkwell.log")
if start a; then
    pid_a=$started
    reaches_sign_in a "$before" || fail "instance a: the next start did not bring the catalogue up"
    kill -TERM "$pid_a"
    wait_for_end "$pid_a"
    [ "$status" = "0" ] || fail "instance a: SIGTERM after the restart: status $status"
    pid_a=""
    sleep 0.5
    [ -z "$(servers_of a)" ] || fail "instance a: server left after the restart's quit"
fi

if [ $failures -eq 0 ]; then
    echo "two instances: all checks passed"
    exit 0
fi
echo "two instances: $failures check(s) failed"
for n in a b; do echo "--- $n"; tail -n 30 "$(appdata $n)/diagnosticlogs/harkwell.log" 2>/dev/null; done
exit 1

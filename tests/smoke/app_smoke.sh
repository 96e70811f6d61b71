#!/usr/bin/env bash
# The application as a user meets it, on a private X display (Xvfb with
# openbox) with private HOME, XDG folders and application-data folder:
#   1. it starts, shows its window (found by pid: its title is empty), and the
#      screenshot is not blank;
#   2. a second launch with a harkwell:// link, and xdg-open of such a link
#      through the installed desktop entry, exit 0 while the first instance
#      logs the hand-over without the key;
#   3. closing the window ends it within the bound, with no own mongod left;
#   4. SIGTERM ends it the same way; a link handed over while it quits is
#      not lost: that launch waits for it to end, then runs as the program
#      and takes the link;
#   5. SIGSEGV leaves one error line with frames and an end by SIGKILL.
# Screenshots and logs stay in $SMOKE_KEEP (when set) for inspection.
set -u
. "$(dirname "$0")/../support/private_display.sh"
app=$(realpath "$1")
here=$(cd "$(dirname "$0")/../.." && pwd)
bound=${SMOKE_QUIT_BOUND:-25}

root=$(mktemp -d /tmp/harkwell-smoke.XXXXXX)
export HOME="$root/home" XDG_CONFIG_HOME="$root/config" XDG_DATA_HOME="$root/data" \
       XDG_CACHE_HOME="$root/cache" XDG_RUNTIME_DIR="$root/run" HARKWELL_APPDATA_DIR="$root/appdata"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$HARKWELL_APPDATA_DIR"
mkdir -m 0700 "$XDG_RUNTIME_DIR"

# The application runs from a private copy of its bundle: at start and quit it
# stops every stray catalogue server of its bundle, and the other tests of the
# run keep theirs in the build's bundle.
mkdir -p "$root/bundle"
cp -a "$(dirname "$app")" "$root/bundle/"
app="$root/bundle/$(basename "$(dirname "$app")")/$(basename "$app")"
export HARKWELL_BUNDLE_DIR
HARKWELL_BUNDLE_DIR=$(dirname "$app")
log="$HARKWELL_APPDATA_DIR/diagnosticlogs/harkwell.log"
key="SmokeKey$RANDOM$RANDOM"
failures=0
xvfb=""; wm=""; pid=""

own_servers() { pgrep -f "mongod.*$HARKWELL_APPDATA_DIR" || true; }

# The running processes of this run's copy of the application, by their
# executable (other users of the machine run programs of the same name).
own_instances() {
    local p
    for p in $(pgrep -U "$(id -u)" -x Harkwell); do
        [ "$(readlink "/proc/$p/exe" 2>/dev/null)" = "$app" ] && echo "$p"
    done
    return 0
}

cleanup() {
    [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
    for p in $(own_servers); do kill -KILL "$p" 2>/dev/null; done
    [ -n "$wm" ] && kill "$wm" 2>/dev/null
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
    wait 2>/dev/null
    if [ -n "${SMOKE_KEEP:-}" ]; then
        mkdir -p "$SMOKE_KEEP" && cp -r "$root"/*.png "$root"/*.out "$log" "$SMOKE_KEEP"/ 2>/dev/null
    fi
    rm -rf "$root"
}
trap cleanup EXIT

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

start_private_display "$root" || exit 1

"$here/scripts/install-desktop-entry.sh" "$app" >/dev/null

# Verbose log lines, so the hand-over lines are written.
mkdir -p "$HARKWELL_APPDATA_DIR/Settings"
printf '<?xml version="1.0" encoding="UTF-8"?>\n<Options>\n  <DefaultLogLevel value="3"/>\n</Options>\n' \
    >"$HARKWELL_APPDATA_DIR/Settings/options.xml"

start_app() {
    "$app" >"$root/app-$1.out" 2>&1 &
    pid=$!
    window=""
    for _ in $(seq 1 600); do
        window=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -n 1)
        [ -n "$window" ] && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    if [ -z "$window" ]; then
        fail "$1: no window of pid $pid"
        cat "$root/app-$1.out"
        return 1
    fi
    # Wait until the database server of this run is up.
    for _ in $(seq 1 300); do [ -n "$(own_servers)" ] && break; sleep 0.1; done
}

# Waits for the app to end; its exit status in $status ("timeout" if not).
wait_for_end() {
    local deadline=$((SECONDS + bound))
    while kill -0 "$pid" 2>/dev/null && [ $SECONDS -lt $deadline ]; do sleep 0.1; done
    if kill -0 "$pid" 2>/dev/null; then
        status=timeout
        return
    fi
    wait "$pid"
    status=$?
}

check_no_server_left() {
    sleep 0.5
    local left; left=$(own_servers)
    [ -z "$left" ] || fail "$1: own mongod left running: $left"
}

# 1. Start, window, screenshot.
if start_app first; then
    # The window is mapped during the start-up and painted once the message
    # loop runs, which under a sanitizer on a busy machine can take seconds:
    # the screenshot is taken again until the window has been painted.
    colours=0
    paint_deadline=$((SECONDS + bound))
    while :; do
        import -window root "$root/first.png"
        colours=$(convert "$root/first.png" -format "%k" info:)
        [ "${colours:-0}" -gt 1 ] || [ $SECONDS -ge $paint_deadline ] && break
        sleep 0.5
    done
    [ "${colours:-0}" -gt 1 ] || fail "screenshot is blank ($colours colours) after ${bound}s"
    grep -q "Version Info:" "$log" || fail "no version block in the log"
    # The server is up once the application says which port it took; a
    # launch refused for a busy port is retried on the next one, so a look
    # at the processes alone can fall between two launches.
    for _ in $(seq 1 $((bound * 10))); do
        grep -q "startMongoDaemon:.*mongo port used:" "$log" && break
        sleep 0.1
    done
    grep -q "startMongoDaemon:.*mongo port used:" "$log" || fail "the database server did not come up"
    [ -n "$(own_servers)" ] || fail "no database server of this run"

    # 2. Hand-over by a second launch and by xdg-open.
    if timeout 20 "$app" "harkwell://auth/$key" >"$root/second.out" 2>&1; then :; else fail "second launch exited $?"; fi
    xdg-open "harkwell://auth/$key-xdg" >"$root/xdg.out" 2>&1 || fail "xdg-open exited $?"
    for _ in $(seq 1 300); do
        [ "$(grep -c 'anotherInstanceStarted:' "$log")" -ge 2 ] && break
        sleep 0.1
    done
    grep -q "anotherInstanceStarted:.*harkwell://auth" "$log" || fail "no hand-over line in the log"
    [ "$(grep -c 'anotherInstanceStarted:' "$log")" -ge 2 ] || fail "xdg-open did not reach the running instance"
    ! grep -q "$key" "$log" || fail "the key reached the log"
    kill -0 "$pid" 2>/dev/null || fail "the first instance ended after the hand-over"
    # One instance: the launch by xdg-open may still be ending once its link
    # has been logged, so this waits for the other processes to end (the
    # second launch's own bound) instead of counting at once.
    own_instances | grep -qx "$pid" || fail "the first instance is not among this run's processes"
    others=""
    for _ in $(seq 1 200); do
        others=$(own_instances | grep -vx "$pid")
        [ -z "$others" ] && break
        sleep 0.1
    done
    [ -z "$others" ] || fail "another instance still runs after the hand-over: $others"

    # 3. Closing the window quits within the bound.
    xdotool windowactivate --sync "$window" 2>/dev/null
    xdotool key --window "$window" alt+F4
    wait_for_end
    [ "$status" = "0" ] || fail "closing the window: status $status"
    check_no_server_left "close"
fi

# 4. SIGTERM.
if start_app term; then
    sleep 1
    kill -TERM "$pid"
    wait_for_end
    [ "$status" = "0" ] || fail "SIGTERM: status $status"
    check_no_server_left "SIGTERM"
fi

# 4b. A launch with a link while the instance quits. The instance's server is
# held (SIGSTOP) until the launch has met the quitting instance, so the quit
# cannot end before; then the server goes on and ends, and so does the quit.
if start_app quitting; then
    sleep 1
    quitting=$pid
    held=$(own_servers)
    for p in $held; do kill -STOP "$p"; done
    kill -TERM "$quitting"
    sleep 1
    handed_before=$(grep -c 'anotherInstanceStarted:.*Forwarded url' "$log")
    "$app" "harkwell://auth/$key-late" >"$root/late.out" 2>&1 &
    late=$!
    for _ in $(seq 1 150); do grep -q "The running instance is quitting" "$log" && break; sleep 0.1; done
    grep -q "The running instance is quitting" "$log" || fail "the quitting instance took the link"
    for p in $held; do kill -CONT "$p" 2>/dev/null; done
    wait_for_end
    [ "$status" = "0" ] || fail "quitting instance: status $status"
    pid=$late
    for _ in $(seq 1 $((bound * 10))); do
        [ "$(grep -c 'anotherInstanceStarted:.*Forwarded url' "$log")" -gt "$handed_before" ] && break
        kill -0 "$late" 2>/dev/null || break
        sleep 0.1
    done
    [ "$(grep -c 'anotherInstanceStarted:.*Forwarded url' "$log")" -gt "$handed_before" ] || fail "the late launch did not take its link"
    grep -q "The other instance has ended: starting" "$log" || fail "the late launch did not start as the program"
    ! grep -q "$key" "$log" || fail "the key reached the log"
    kill -TERM "$late" 2>/dev/null
    wait_for_end
    [ "$status" = "0" ] || fail "late launch: status $status"
    check_no_server_left "late launch"
fi

# 5. SIGSEGV: one error line with frames, then SIGKILL. Only error lines
# that carry a frame are counted: the start-up's own errors (no web service
# here) may be written while the signal is on its way.
crash_lines() { grep -c $'\xf0\x9f\x93\x95'' .*\[0x[0-9a-f]*\]' "$log"; }
if start_app segv; then
    sleep 1
    before=$(crash_lines)
    echo "$(date +%T): SIGSEGV sent; the backtrace the log shows after this is the signal's own"
    kill -SEGV "$pid"
    wait_for_end
    [ "$status" = "137" ] || fail "SIGSEGV: status $status, expected 137 (SIGKILL)"
    after=$(crash_lines)
    [ $((after - before)) -eq 1 ] || fail "SIGSEGV: $((after - before)) error lines, expected 1"
    grep -q "Harkwell(" "$log" || grep -q "libc.so" "$log" || fail "SIGSEGV: no frames in the log"
    pid=""
    for p in $(own_servers); do kill -KILL "$p"; done
fi

if [ $failures -eq 0 ]; then
    echo "smoke: all checks passed"
    exit 0
fi
echo "smoke: $failures check(s) failed"
tail -n 40 "$log" 2>/dev/null
exit 1

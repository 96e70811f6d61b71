#!/usr/bin/env bash
# Browser sign-in from end to end, as a user meets it, on a private X display
# (Xvfb with openbox) with private HOME, XDG folders and application-data
# folder, against the web API's stand-in on a free port:
#   1. the application starts without an account and shows its sign-in
#      button, and has made itself the desktop's handler of harkwell:// links
#      (its desktop entry, written at run time: nothing is installed here);
#   2. a click on the button opens the sign-in page in "the browser" (a
#      stand-in for it that follows the page's redirect and hands the
#      harkwell:// link on to xdg-open, as a browser does);
#   3. the link reaches the running application through its desktop entry,
#      which signs in: the account file holds the stand-in account's identity,
#      the key is in no log, and the screen changed from the sign-in screen.
# Screenshots and logs stay in $SIGNIN_KEEP (when set).
set -u
. "$(dirname "$0")/../../tests/support/private_display.sh"
app=$(realpath "$1")
standin=$(realpath "$2")

root=$(mktemp -d /tmp/harkwell-signin.XXXXXX)
export HOME="$root/home" XDG_CONFIG_HOME="$root/config" XDG_DATA_HOME="$root/data" \
       XDG_CACHE_HOME="$root/cache" XDG_RUNTIME_DIR="$root/run" HARKWELL_APPDATA_DIR="$root/appdata" \
       XDG_DATA_DIRS="$root/system"
unset XDG_CURRENT_DESKTOP DBUS_SESSION_BUS_ADDRESS
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$HARKWELL_APPDATA_DIR"
mkdir -m 0700 "$XDG_RUNTIME_DIR"

# A private copy of the bundle: its catalogue server is swept by bundle.
mkdir -p "$root/bundle"
cp -a "$(dirname "$app")" "$root/bundle/"
app="$root/bundle/$(basename "$(dirname "$app")")/$(basename "$app")"
export HARKWELL_BUNDLE_DIR
HARKWELL_BUNDLE_DIR=$(dirname "$app")
log="$HARKWELL_APPDATA_DIR/diagnosticlogs/harkwell.log"
failures=0
xvfb=""; wm=""; pid=""; api=""

own_servers() { pgrep -f "mongod.*$HARKWELL_APPDATA_DIR" || true; }

cleanup() {
    [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
    for p in $(own_servers); do kill -KILL "$p" 2>/dev/null; done
    [ -n "$api" ] && kill "$api" 2>/dev/null
    [ -n "$wm" ] && kill "$wm" 2>/dev/null
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
    wait 2>/dev/null
    if [ -n "${SIGNIN_KEEP:-}" ]; then
        mkdir -p "$SIGNIN_KEEP" && cp -r "$root"/*.png "$root"/*.out "$root"/*.txt "$log" "$SIGNIN_KEEP"/ 2>/dev/null
    fi
    rm -rf "$root"
}
trap cleanup EXIT

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# Where the run is, with the seconds since its start: a run stopped by the
# test's time limit still shows how far it got.
step() { echo "[$SECONDS s] $*"; }

# The stand-in on a free port (it refuses a taken one; try a few).
for _ in $(seq 1 20); do
    port=$((20000 + RANDOM % 30000))
    "$standin" --port "$port" --log "$root/standin.txt" >"$root/standin.out" 2>&1 &
    api=$!
    for _ in $(seq 1 50); do grep -q "serving on" "$root/standin.out" 2>/dev/null && break; kill -0 "$api" 2>/dev/null || break; sleep 0.1; done
    grep -q "serving on" "$root/standin.out" 2>/dev/null && break
    wait "$api" 2>/dev/null; api=""
done
[ -n "$api" ] || { echo "FAIL: the web API stand-in did not start"; exit 1; }
export HARKWELL_API_URL="https://localhost:$port"

start_private_display "$root" || exit 1

# "The browser": xdg-open hands it http(s) links through $BROWSER. It loads
# the page and follows its redirect back to the application's scheme.
cat >"$root/browser" <<'BROWSER'
#!/usr/bin/env bash
echo "$1" >>"$(dirname "$0")/browser-visits.txt"
target=$(curl -s -o /dev/null -w '%{redirect_url}' "$1")
printf '%s\n' "$target" >"$(dirname "$0")/browser-target"
case "$target" in harkwell://*) exec xdg-open "$target" ;; esac
exit 1
BROWSER
chmod +x "$root/browser"
export BROWSER="$root/browser"

mkdir -p "$HARKWELL_APPDATA_DIR/Settings"
printf '<?xml version="1.0" encoding="UTF-8"?>\n<Options>\n  <DefaultLogLevel value="3"/>\n</Options>\n' \
    >"$HARKWELL_APPDATA_DIR/Settings/options.xml"

[ -z "$(xdg-mime query default x-scheme-handler/harkwell)" ] || fail "a handler of harkwell:// exists before the start"

step "starting the application"
"$app" >"$root/app.out" 2>&1 &
pid=$!
window=""
for _ in $(seq 1 600); do
    window=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -n 1)
    [ -n "$window" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
if [ -z "$window" ]; then
    echo "FAIL: no window of pid $pid"; cat "$root/app.out"; exit 1
fi

step "window $window is up"
# 1. The sign-in panel is up once the sign-in page's address has arrived;
#    the desktop entry was written by then.
for _ in $(seq 1 300); do
    grep -q "authenticate-url" "$root/standin.txt" 2>/dev/null && break
    sleep 0.1
done
sleep 3 # the panel slides in over two seconds
handler=$(xdg-mime query default x-scheme-handler/harkwell)
[ "$handler" = "harkwell.desktop" ] || fail "the application did not register as handler of harkwell:// (got '$handler')"
grep -q "^Exec=$app %u" "$XDG_DATA_HOME/applications/harkwell.desktop" 2>/dev/null \
    || fail "the desktop entry does not name the running executable"
import -window root "$root/before.png"

step "sign-in screen taken"
# 2. Click the sign-in button: 80 px from the left, its top at the middle of
#    the window plus 18 px; 212 x 45.
eval "$(xdotool getwindowgeometry --shell "$window")"
xdotool windowactivate --sync "$window" 2>/dev/null
bx=$((80 + 106)); by=$(((HEIGHT + 36) / 2 + 22))
for attempt in 1 2 3 4 5; do
    xdotool mousemove --window "$window" "$bx" "$by" click 1
    for _ in $(seq 1 50); do [ -s "$root/browser-visits.txt" ] && break; sleep 0.1; done
    [ -s "$root/browser-visits.txt" ] && break
done
[ -s "$root/browser-visits.txt" ] || fail "the click did not open the browser"
grep -q "^https://localhost:$port/harkwell/sign-in" "$root/browser-visits.txt" 2>/dev/null \
    || fail "the browser was not sent to the stand-in's sign-in page: $(cat "$root/browser-visits.txt" 2>/dev/null)"

step "browser visits: $(wc -l <"$root/browser-visits.txt" 2>/dev/null || echo 0)"
# 3. Signed in through the callback.
account="$HARKWELL_APPDATA_DIR/holt-auth.json"
for _ in $(seq 1 300); do
    [ -s "$account" ] && break
    sleep 0.1
done
[ -s "$account" ] || account=$(find "$HARKWELL_APPDATA_DIR" -name holt-auth.json | head -n 1)
if [ -n "$account" ] && [ -s "$account" ]; then
    grep -q '"identify"' "$account" || fail "the account file holds no identity"
    grep -q 'apiKey' "$account" && fail "the account file holds the key"
else
    fail "no account file after the callback"
fi
grep -q "identify" "$root/standin.txt" || fail "the stand-in saw no identify request"
target=$(cat "$root/browser-target" 2>/dev/null)
key=${target##*/}
grep -q "anotherInstanceStarted:.*harkwell://auth" "$log" 2>/dev/null || fail "the callback did not reach the running instance"
if [ -n "$key" ] && grep -q "$key" "$log" 2>/dev/null; then fail "the key reached the log"; fi
kill -0 "$pid" 2>/dev/null || fail "the application ended"
step "signed in; taking the screen after"
# The main window is painted once the signed-in start-up has run, which under
# a sanitizer on a busy machine took over 15 s: the screen is taken again
# until it has changed, up to a minute.
# A count of a million or more is printed in exponent form ("1.6e+06").
changed=0
after_deadline=$((SECONDS + 60))
while :; do
    import -window root "$root/after.png"
    changed=$(compare -metric AE -fuzz 5% "$root/before.png" "$root/after.png" null: 2>&1 | cut -d' ' -f1)
    awk -v n="$changed" 'BEGIN { exit !(n + 0 > 20000) }' && break
    [ $SECONDS -ge $after_deadline ] && break
    sleep 1
done
step "screen taken after signing in"
awk -v n="$changed" 'BEGIN { exit !(n + 0 > 20000) }' || fail "the screen did not change after signing in ($changed pixels)"

if [ $failures -eq 0 ]; then
    echo "browser sign-in: all checks passed"
    exit 0
fi
echo "browser sign-in: $failures check(s) failed"
tail -n 40 "$log" 2>/dev/null
exit 1

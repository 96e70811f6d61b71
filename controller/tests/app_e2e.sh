#!/usr/bin/env bash
# The application as a user meets it: a private X display (Xvfb, openbox),
# JACK on its dummy driver, private HOME/XDG/application-data folders, an
# unlocked keyring of its own, the web API stand-in on a free port. It starts
# the bundle, signs in as the stand-in's "active" account through the link
# hand-over (the account's "Favourites" listed as made on another computer
# and the collections' histories held back, so the first sync stays on the
# status bar until they are let go), searches for a free sound by its file
# name and sends it to a
# folder on disk with the "s" key, imports a fixture folder and writes an
# edited Description back into its file, plays it, and leaves screenshots
# (start, signed in with first results loaded while the status bar says the
# collections are syncing, the sync finished, searched, sent, a cloud sound's
# licence in the File Info panel, imported, confirming the write, written,
# before and during playback, the completions of two typed letters, the filter
# bubbles before and after one is removed, and the keyboard audition after a
# search: Down, space, "s", then two rows selected with the status bar's item
# count; then the Preferences window's pages, the Help window with a hover
# text, the Send To menu and File > Import's chooser) and logs in the output
# folder; the main window must carry the application's name for the window
# manager and fit the screen with its frame; a collection made from the
# Collections menu is named by typing a name of command letters; after a
# SIGTERM and a new start it is signed in from the stored account (the key
# kept in the keyring) and the window is back in its place; then SIGTERM must
# end it with no own database server left.
# result.txt in the output folder holds the outcome, steps.txt when each step
# began.
#   dbus-run-session -- controller/tests/app_e2e.sh build/Harkwell/Harkwell build/bin/holtapi OUTDIR [XDND-PEER]
#
# Nothing here depends on where the window manager puts the window or on how
# busy the machine is: every place clicked or looked at is taken from the
# client corner, as the X server has it, of the window it lies in (the main
# window, an open menu, a dialog), read again before each use; every step waits for something it can observe (the application's
# log, a window, a file, the screen) with a generous time limit instead of a
# fixed sleep. A step that times out says which step it was, keeps a
# screenshot named after it, and ends the run.
set -u
. "$(dirname "$0")/../../tests/support/private_display.sh"
app=$(realpath "$1"); holtapi=$(realpath "$2")
# The drag peer (another application's side of a file drop), beside the
# stand-in's build folder unless given.
peer=$(realpath "${4:-$(dirname "$holtapi")/../platform/xdnd/xdnd-peer}")
out=$3; rm -rf "$out"; mkdir -p "$out"
res="$out/result.txt"; : > "$res"
root=$(mktemp -d /tmp/harkwell-e2e.XXXXXX)
export HOME="$root/home" XDG_CONFIG_HOME="$root/config" XDG_DATA_HOME="$root/data" XDG_CACHE_HOME="$root/cache" \
       XDG_RUNTIME_DIR="$root/run" HARKWELL_APPDATA_DIR="$root/appdata"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$HARKWELL_APPDATA_DIR"; mkdir -m 0700 "$XDG_RUNTIME_DIR"
mkdir -p "$root/bundle"; cp -a "$(dirname "$app")" "$root/bundle/"; app="$root/bundle/Harkwell/Harkwell"
export HARKWELL_BUNDLE_DIR=$(dirname "$app")
applog="$HARKWELL_APPDATA_DIR/diagnosticlogs/harkwell.log"
pid=""; api=""; xvfb=""; wm=""; jack=""; current="set-up"; logmark=0

# --- Reporting and ending ----------------------------------------------------
note() { echo "$*" >> "$res"; }
step() { current=$1; echo "$(date +%T) step $current" >> "$out/steps.txt"; }
shot() { import -window root "$out/$1.png" 2>/dev/null; }
fail() { note "FAIL ($current): $*"; shot "FAIL-$current"; }
# Ends the application (SIGTERM, as logging out does), checks that its own
# database server went with it, stops the helpers and prints the result.
finish() {
    trap - EXIT
    step quit
    if [ -n "$pid" ]; then
        kill -TERM "$pid" 2>/dev/null
        for _ in $(seq 1 600); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        if kill -0 "$pid" 2>/dev/null; then
            fail "still running 60 s after SIGTERM"; kill -KILL "$pid"
        fi
        wait "$pid"; note "app exit $?"
        pgrep -f "mongod.*$HARKWELL_APPDATA_DIR" >> "$res" && fail "own mongod left"
    fi
    cp "$applog" "$out/" 2>/dev/null
    kill $api $jack $wm $xvfb 2>/dev/null; wait 2>/dev/null
    rm -rf "$root"
    cat "$res"
    ! grep -q "FAIL" "$res"
    exit
}
# A step that cannot go on: the failure with its screenshot, then the end.
abort() { fail "$@"; finish; }
trap 'abort "the script ended early"' EXIT

# --- Waiting -----------------------------------------------------------------
# wait_for SECONDS WHAT COMMAND...: runs COMMAND until it succeeds; on time-out
# sets waitmsg to what was waited for and returns 1.
wait_for() {
    local limit=$1 what=$2; shift 2
    local end=$((SECONDS + limit))
    until "$@"; do
        if [ $SECONDS -ge $end ]; then waitmsg="no $what within ${limit} s"; return 1; fi
        sleep 0.2
    done
}
# The application's log from the last mark on.
mark() { logmark=$(wc -l < "$applog" 2>/dev/null || echo 0); }
logged() { tail -n +$((logmark + 1)) "$applog" 2>/dev/null | grep -qE -- "$1"; }
logged_ever() { grep -qE -- "$1" "$applog" 2>/dev/null; }

# --- The main window and places in it ----------------------------------------
# window_geom [IDS]: gid, gx, gy, gw, gh of the application's largest visible
# window not among IDS (one id a line), its client area as the server shows it
# (xwininfo's absolute corner).
window_geom() {
    local skip=${1:-} best=0 id info x y w h
    for id in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null); do
        [ -n "$skip" ] && grep -qx "$id" <<< "$skip" && continue
        info=$(xwininfo -id "$id" 2>/dev/null) || continue
        x=$(sed -n 's/^ *Absolute upper-left X: *//p' <<< "$info"); y=$(sed -n 's/^ *Absolute upper-left Y: *//p' <<< "$info")
        w=$(sed -n 's/^ *Width: *//p' <<< "$info"); h=$(sed -n 's/^ *Height: *//p' <<< "$info")
        [ -n "$w" ] && [ -n "$h" ] || continue
        if [ $((w * h)) -gt $best ]; then best=$((w * h)); gid=$id; gx=$x; gy=$y; gw=$w; gh=$h; fi
    done
    [ $best -gt 0 ]
}
# geom: win, wx, wy, ww, wh of the main window (the largest).
geom() { window_geom && win=$gid wx=$gx wy=$gy ww=$gw wh=$gh; }
window_ids() { xdotool search --onlyvisible --pid "$pid" 2>/dev/null | sort; }
# True when the application shows no window beyond those listed in $1.
only_windows() { [ -z "$(comm -13 <(echo "$1") <(window_ids))" ]; }
# Every place below is one of the 1600 x 1000 client area, from its corner.
point() { geom || abort "the main window is gone"; px=$((wx + $1)); py=$((wy + $2)); }
click() { point "$1" "$2"; xdotool mousemove --sync "$px" "$py" click ${3:+--repeat $3 --delay 80} 1; }
# A dialog is a window of its own, placed by the application and the window
# manager: dialog_click IDS X Y clicks in the largest window not among IDS,
# from its own client corner.
dialog_click() {
    window_geom "$1" || abort "no dialog window"
    note "dialog ($current): ${gw} x ${gh} at $gx,$gy"
    xdotool mousemove --sync $((gx + $2)) $((gy + $3)) click 1
}
# A rectangle W H X Y of the client area as an ImageMagick crop of the screen.
area() { geom; echo "${1}x${2}+$((wx + $3))+$((wy + $4))"; }
# Pixels that differ by more than 10% between two images in a crop.
changed() { compare -metric AE -fuzz 10% "$1[$3]" "$2[$3]" null: 2>&1 | awk '{ printf "%d", $1 }'; }
# Waits (up to SECONDS, 20 by default) for the screen, or the crop CROP of it,
# to stop changing: two captures 0.3 s apart that differ in fewer pixels than
# a text caret has. Only noted when it never does.
settle() {
    local limit=${1:-20} crop=${2:-1600x1080+0+0} a="$root/settle-a.png" b="$root/settle-b.png" n
    local end=$((SECONDS + limit))
    import -window root "$a" 2>/dev/null
    while [ $SECONDS -lt $end ]; do
        sleep 0.3; import -window root "$b" 2>/dev/null
        n=$(changed "$a" "$b" "$crop")
        [ "${n:-999999}" -lt 60 ] && return 0
        mv "$b" "$a"
    done
    note "note ($current): the screen was still changing after ${limit} s"
}
# Waits until the screen differs from the capture $1 in more than $2 pixels.
screen_differs() { import -window root "$root/now.png" 2>/dev/null; [ "$(changed "$1" "$root/now.png" 1600x1080+0+0)" -gt "$2" ]; }

# Clears the search and types TEXT into the search field. The command runs
# from a posted message, so the typing waits until the cleared search is in
# the log: the field has the focus by then.
search_for() {
    mark
    xdotool key ctrl+Return
    wait_for 30 "cleared search in the log" logged "FIND SOUNDS ASYNC" || abort "$waitmsg"
    mark
    xdotool type --delay 20 "$1"; xdotool key Return
}

# --- The first window on the screen ---------------------------------------------
# first_window_fits: the main window with the window manager's title bar and
# border lies on the screen (1600 x 1080 here): the status bar at its bottom
# edge is visible.
first_window_fits() {
    local frame top left bottom right
    frame=$(xprop -id "$win" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= *//p' | tr -d ' ')
    IFS=, read -r left right top bottom <<< "${frame:-0,0,0,0}"
    note "first window: client ${ww} x ${wh} at $wx,$wy, frame left $left right $right top $top bottom $bottom"
    [ $((wx - left)) -ge 0 ] && [ $((wy - top)) -ge 0 ] && [ $((wx + ww + right)) -le 1600 ] && [ $((wy + wh + bottom)) -le 1080 ] ||
        fail "the first window with its frame does not fit the 1600 x 1080 screen"
    shot 2a-first-window
}

# --- Services ----------------------------------------------------------------
step services
port=$(python3 -c 'import socket;s=socket.socket();s.bind(("127.0.0.1",0));print(s.getsockname()[1])')
# The stand-in answers the collections list as the service does, led by the
# section records, so the panel shows its section headings; its test control
# holds replies back for the sync step below.
"$holtapi" --port "$port" --sections --test-control --log "$out/holtapi.log" > "$out/holtapi.out" 2>&1 & api=$!
export HARKWELL_API_URL="https://127.0.0.1:$port"
# The run's own settings: the subscription welcome dialog, which the signed-in
# account would get on its first start, stays away so that the screenshots
# show the main window (the option the preferences offer for it); Send goes
# to a folder on disk (the default one below the private home); the log is
# verbose, as the preferences' log level allows, so the steps below can wait
# for what the application reports; autoplay is off (as the preferences
# offer), so that a selected row plays when the space key says so.
mkdir -p "$HARKWELL_APPDATA_DIR/Settings"
printf '<?xml version="1.0" encoding="UTF-8"?>\n<Options>\n  <skipSubscriptionWelcomeDialog value="1"/>\n  <ExportTarget value="Folder on Disk"/>\n  <DefaultLogLevel value="3"/>\n  <AutoplayEnabled value="0"/>\n</Options>\n' \
    > "$HARKWELL_APPDATA_DIR/Settings/options.xml"
# The desktop's file manager: a stand-in registered for folders in the run's
# own data folder, which writes down what it is asked to show (xdg-open runs
# it: no file manager offers its service on this session's bus). The Send to
# a folder below shows the exported file's folder through it.
mkdir -p "$root/bin" "$XDG_DATA_HOME/applications"
printf '#!/bin/sh\nprintf "%%s\\n" "$@" >> "%s"\n' "$root/file-manager.txt" > "$root/bin/e2e-file-manager"
chmod +x "$root/bin/e2e-file-manager"
printf '[Desktop Entry]\nType=Application\nName=Files\nExec=%s %%U\nMimeType=inode/directory;\n' "$root/bin/e2e-file-manager" \
    > "$XDG_DATA_HOME/applications/e2e-file-manager.desktop"
xdg-mime default e2e-file-manager.desktop inode/directory
# The screen is taller than the 1600 x 1000 window, so that the window's
# bottom edge (the status bar) stays on it below the window manager's title.
start_private_display "$root" 1600x1080 || abort "no private display with a window manager"
export JACK_DEFAULT_SERVER="harkwell-e2e-$$"
jackd -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 512 > "$out/jackd.out" 2>&1 & jack=$!
jack_wait -s "$JACK_DEFAULT_SERVER" -w -t 60 > /dev/null 2>&1 || abort "jackd did not start within 60 s"
# An unlocked keyring of this run's own, so the credential store asks nothing.
# The daemon makes the "login" keyring (the default collection) only from a
# password that is not empty: with an empty one it asks its prompter for one,
# which has no display on this bus, and every item stored afterwards fails
# ("Object does not exist at path .../collection/login"), so the key of the
# sign-in below would last only for the first run.
eval "$(printf 'harkwell-e2e' | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)"
eval "$(gnome-keyring-daemon --start --components=secrets 2>/dev/null)"
secrets_on_bus() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true"
}
wait_for 30 "secret service on the session bus" secrets_on_bus || abort "$waitmsg"
# The keyring must keep an item, or the restart below tests the environment.
printf 'probe' | secret-tool store --label "e2e probe" e2e-probe keyring 2>> "$out/keyring.out" &&
    [ "$(secret-tool lookup e2e-probe keyring 2>/dev/null)" = probe ] ||
    abort "the run's keyring keeps no item ($(tail -1 "$out/keyring.out" 2>/dev/null))"
secret-tool clear e2e-probe keyring 2>/dev/null
wait_for 30 "answer from the web API stand-in" curl -sk -o /dev/null "https://127.0.0.1:$port/" || abort "$waitmsg"

# The stand-in's seed account "active" (its key is derived from the name as
# the stand-in does). Its "Favourites" is listed as a collection made on
# another computer, whose sounds the first sync must fetch, and every history
# reply is held until the sync step lets it go: the status bar's sync line
# stays on screen that long.
key=$(python3 -c '
def h(s):
    r = 0
    for c in s: r = (r * 101 + ord(c)) & 0xFFFFFFFFFFFFFFFF
    return format(r, "x")
print("hk_" + h("holtapi-seed:active") + h("active:holtapi"))')
control() { curl -sk -X POST "https://127.0.0.1:$port/test-control/$1" -H 'Content-Type: application/json' -d "$2"; }
listed=$(curl -sk -X POST "https://127.0.0.1:$port/v3/collection/user" -H 'Content-Type: application/json' -d "{\"ApiKey\": \"$key\"}" |
         python3 -c '
import json, sys
reply = json.load(sys.stdin)
def made_elsewhere(collections):
    found = False
    for c in collections or []:
        if c.get("id") == "col-root":
            c["source"] = "localDatabaseSource"; found = True
        found = made_elsewhere(c.get("collections")) or found
    return found
if made_elsewhere(reply["collections"]):
    print(json.dumps({"path": "/v3/collection/user", "body": json.dumps(reply), "count": 100000}))' 2>/dev/null)
[ -n "$listed" ] || abort "the stand-in did not list the collection col-root"
control override "$listed" > /dev/null || abort "the stand-in took no override of the collections list"
control override '{"path": "/v1/collection/history", "status": 0, "apply": true, "hold": true, "count": 100000}' > /dev/null ||
    abort "the stand-in took no hold of the histories"

# --- Start: the sign-in screen while the database server starts --------------
step start
"$app" > "$out/app.out" 2>&1 & pid=$!
note "pids app=$pid api=$api xvfb=$xvfb wm=$wm jack=$jack"
wait_for 60 "visible window" geom || abort "$waitmsg"
wait_for 120 "sign-in screen with the database waiting for the user" \
          logged_ever "initStateWaitingForUserLogin" || abort "$waitmsg"
settle; shot 1-start

# --- Sign in as the stand-in's seed account "active" through the link hand-over.
step sign-in
mark
timeout 60 "$app" "harkwell://auth/$key" > "$out/second.out" 2>&1
wait_for 60 "\"Auth successful\" in the log" logged "Auth successful" || abort "$waitmsg"
# The main window with the first results: the first sound is loaded.
wait_for 120 "first results (a sound loaded)" logged "Marked file as IN USE" || abort "$waitmsg"
# The main window takes its place: the same corner and size twice, 0.5 s apart.
stable_window() {
    geom || return 1; local before="$wx $wy $ww $wh"; sleep 0.5
    geom && [ "$before" = "$wx $wy $ww $wh" ] && [ "$ww" -gt 1000 ]
}
wait_for 60 "main window in place" stable_window || abort "$waitmsg"
first_window_fits
if [ "$ww" != 1600 ] || [ "$wh" != 1000 ]; then
    # The places below are those of the 1600 x 1000 window the application
    # opens on this screen; one the window manager made smaller is set back.
    note "note (sign-in): the window was ${ww} x ${wh} at $wx,$wy; asked for 1600 x 1000"
    xdotool windowsize --sync "$win" 1600 1000
    wait_for 30 "main window of 1600 x 1000" eval 'stable_window && [ "$ww" = 1600 ] && [ "$wh" = 1000 ]' || abort "$waitmsg"
fi
note "main window: client area ${ww} x ${wh} at $wx,$wy"
xdotool windowactivate --sync "$win" 2>/dev/null
# The status bar (32 high at the bottom, 8 in from the left) shows the sync
# line: its icon turns while the sync runs, so the screen above the bar and
# the line's text right of the icon are waited for apart.
above_bar=$(area 1600 968 0 0); sync_text=$(area 240 32 59 968)
settle 20 "$above_bar"; settle 10 "$sync_text"; shot 2-signed-in

# --- The first sync as the status bar shows it: the collections' histories
# are held by the stand-in, so the sync line says so until they are let go;
# then the line changes to the finished sync's.
step sync
held_history() { control requests '' | grep -q '"/v1/collection/history"'; }
wait_for 60 "history request held by the stand-in" held_history || abort "$waitmsg"
settle 10 "$sync_text"; shot 2a-syncing
control release '{"path": "/v1/collection/history"}' > /dev/null
# The list made elsewhere has served the first sync: from here on the
# stand-in's own list answers (with the collections this run makes).
control release '{"path": "/v3/collection/user"}' > /dev/null
sync_changed=0
sync_finished() {
    import -window root "$root/sync.png" 2>/dev/null
    sync_changed=$(changed "$out/2a-syncing.png" "$root/sync.png" "$sync_text")
    [ "${sync_changed:-0}" -gt 100 ]
}
wait_for 60 "change of the sync line once the histories were let go" sync_finished || fail "$waitmsg (changed pixels $sync_changed)"
settle 10 "$sync_text"; shot 2b-synced
note "sync line: pixels changed at the end of the sync $sync_changed"
logged_ever "Syncing failed|Sync Failed" && fail "the first sync failed: $(grep -E "Syncing failed|Sync Failed" "$applog" | head -1)"
# The window manager (task list, switcher) names the window after the
# application, not "Unnamed Window".
step window-title
wm_name=$(xprop -id "$win" WM_NAME 2>/dev/null); net_name=$(xprop -id "$win" _NET_WM_NAME 2>/dev/null)
note "window names: $wm_name; $net_name"
grep -q '= "Harkwell"$' <<< "$wm_name" || fail "the window's WM_NAME is not \"Harkwell\" ($wm_name)"

# --- Send a clip to the folder: search for a free stand-in sound (cost
# n % 6 = 0) by its file name, which the stand-in is asked for; the search
# loads its first result; click that row, press "s" (the Send command's key)
# and check that the same sound lands as a WAV file in the export folder.
# Below the filter bubbles and the column headings the first row is at y 164
# to 195: a click above it lands on the file name heading, which sorts the
# table and so searches again (the row is deselected until that search's
# first row is selected).
step search
exports="$HOME/Downloads/Harkwell Audio"
want=$(curl -sk -X POST "https://127.0.0.1:$port/v1/harkwell/search/holt-cloud" -H 'Content-Type: application/json' \
           -d "{\"ApiKey\": \"$key\", \"Query\": \"take 12\", \"PageSize\": 500}" |
       python3 -c 'import json, sys; print(next(s["filename"] for s in json.load(sys.stdin)["sounds"] if s["clientId"] == "lib01_12"))' 2>/dev/null)
[ -n "$want" ] || abort "the stand-in did not name sound lib01_12"
search_for "$want"
wait_for 60 "search for $want in the log" logged "FIND SOUNDS ASYNC.*${want%.*}" || abort "$waitmsg"
wait_for 60 "sound lib01_12 loaded" logged "Marked file as IN USE: [0-9a-f]+_lib01_12\." || abort "$waitmsg"
settle; shot 3-searched
step send
click 459 180; settle
alone=$(window_ids); mark
xdotool key s
wait_for 120 "WAV file in the export folder" eval 'ls "$exports"/*.wav > /dev/null 2>&1' || abort "$waitmsg"
# The export pauses scanning while it writes and resumes it at its end.
wait_for 60 "end of the export in the log" logged "RESUMING SCANNING" || fail "$waitmsg"
settle; shot 4-sent
# The send dialog goes two seconds after "Send complete!".
wait_for 60 "send dialog closed" only_windows "$alone" || abort "$waitmsg"
sent=$(ls "$exports"/*.wav 2>/dev/null | head -1)
note "sent $(basename "$sent"): $(soxi -c "$sent" 2>/dev/null) channels, $(soxi -D "$sent" 2>/dev/null) s"
[ "$(basename "$sent")" = "$want" ] || fail "sent $(basename "$sent"), searched for $want"

# --- The licence of a cloud sound the account does not hold: a sound with a
# price (n % 6 != 0) searched for by its file name and its row selected; the
# File Info panel shows its licence panel ("BUY SOUND", "OPEN IN WEBSITE"),
# which asks the web API whether the sound was bought on its own.
step licence
buyable=$(curl -sk -X POST "https://127.0.0.1:$port/v1/harkwell/search/holt-cloud" -H 'Content-Type: application/json' \
              -d "{\"ApiKey\": \"$key\", \"Query\": \"take 13\", \"PageSize\": 500}" |
          python3 -c 'import json, sys; print(next(s["filename"] for s in json.load(sys.stdin)["sounds"] if s["clientId"] == "lib01_13"))' 2>/dev/null)
[ -n "$buyable" ] || abort "the stand-in did not name sound lib01_13"
apimark=$(wc -l < "$out/holtapi.log")
search_for "$buyable"
wait_for 120 "sound lib01_13 loaded" logged "Marked file as IN USE: [0-9a-f]+_lib01_13\." || abort "$waitmsg"
click 459 180; settle
asked_sound_info() { tail -n +$((apimark + 1)) "$out/holtapi.log" | grep -q "^POST /v1/harkwell/sound "; }
wait_for 30 "the licence panel's question about the sound" asked_sound_info || fail "$waitmsg"
settle; shot 4b-licence
# "BUY SOUND" on screen: the File Info column (the window's right 320 pixels)
# holds a row of the primary button's green at least 200 pixels long; no
# other part of the column has that colour over such a width.
longest_green_run() {
    convert "$1" -crop "$(area 320 700 1279 80)" +repage -fuzz 6% -fill black +opaque 'srgb(80,229,155)' \
            -fill white -opaque 'srgb(80,229,155)' -colorspace gray -depth 8 gray:- 2>/dev/null |
        python3 -c 'import sys
d = sys.stdin.buffer.read(); w = 320; best = 0
for y in range(len(d) // w):
    run = 0
    for x in range(w):
        run = run + 1 if d[y * w + x] > 128 else 0
        best = max(best, run)
print(best)'
}
green=$(longest_green_run "$out/4b-licence.png")
[ "${green:-0}" -ge 200 ] || fail "no \"BUY SOUND\" button in the File Info panel (longest run of its green: ${green:-none} pixels)"

# --- Write edited metadata back into an imported file through the GUI: File >
# Import... opens the import panel, the drag peer drops a fixture folder on
# it, Import puts it into a new collection; the sound is searched for by name
# and selected, its Description is edited in the File Info panel (double
# click, type, Return), Database > Embed metadata for selected... is
# confirmed, and the file must then carry the new Description (exiftool) with
# its audio unchanged.
step import
fixture="$root/fixture"; probe="$fixture/zqx_writeback_probe.wav"; described="e2e written description"
# Eight seconds, so that playback below is still on while it is looked at.
mkdir -p "$fixture"; sox -n -r 48000 -c 2 -b 24 "$probe" synth 8 sine 440 gain -6
# Two more for the keyboard audition at the end.
sox -n -r 48000 -c 2 -b 24 "$fixture/zqx_key_a.wav" synth 1 sine 330 gain -6
sox -n -r 48000 -c 2 -b 24 "$fixture/zqx_key_b.wav" synth 8 sine 550 gain -6
# Imported and never edited: the completions step types the start of its name.
sox -n -r 48000 -c 1 -b 16 "$fixture/wqjolt_untouched.wav" synth 0.5 pinknoise gain -12
audio_before=$(ffmpeg -v error -i "$probe" -map 0:a -f md5 - 2>/dev/null)
# menu X Y ITEM-X ITEM-Y: opens the menu at X Y of the menu bar and clicks the
# item at ITEM-X ITEM-Y of the menu's own window (placed by the application).
menu() {
    local before popup; before=$(window_ids)
    click "$1" "$2"
    wait_for 30 "menu open" eval 'popup=$(comm -13 <(echo "$before") <(window_ids)); [ -n "$popup" ]' || abort "$waitmsg"
    settle 10; shot "menu-$current"
    window_geom "$before" || abort "the menu closed by itself"
    xdotool mousemove --sync $((gx + $3)) $((gy + $4)) click 1
    wait_for 30 "menu closed" eval '[ -z "$(comm -12 <(echo "$popup") <(window_ids))" ]' || abort "$waitmsg"
}
shot_ref="$root/before-panel.png"; import -window root "$shot_ref"
menu 101 11 42 17
wait_for 30 "import panel on screen" screen_differs "$shot_ref" 5000 || abort "$waitmsg"
settle
point 1199 480; from="$px,$py"; point 949 478; to="$px,$py"
import -window root "$shot_ref"
"$peer" source --from "$from" --to "$to" --steps 10 "$fixture" > "$out/drop.out" 2>&1 ||
    abort "the fixture folder was not dropped ($(cat "$out/drop.out"))"
wait_for 30 "dropped folder shown in the import panel" screen_differs "$shot_ref" 200 || abort "$waitmsg"
settle; shot 5a-dropped
mark
click 1014 602
wait_for 120 "import of the fixture in the log" logged "createMetadataWithFile:.*zqx_writeback_probe\.wav" || abort "$waitmsg"
wait_for 60 "imported sounds listed" logged "maintenanceTransaction" || abort "$waitmsg"
settle
step select-imported
search_for "zqx_writeback_probe"
wait_for 60 "imported sound loaded" logged "Marked file as IN USE: [0-9a-f]+_zqx_writeback_probe\.wav" || abort "$waitmsg"
settle; shot 5-imported
click 459 180; settle
step edit-description
click 1347 486 2; settle 10
xdotool type --delay 20 "$described"; xdotool key Return; settle
step write-back
menu 269 11 108 101
wait_for 30 "confirmation dialog" eval '! only_windows "$alone"' || abort "$waitmsg"
settle; shot 6-confirm-write
mark
dialog_click "$alone" 335 145
wait_for 120 "written Description" eval 'exiftool -s3 -RIFF:Description "$probe" 2>/dev/null | grep -qx "$described"' || fail "$waitmsg"
wait_for 60 "end of the write-back in the log" logged "BatchThread::run:.*operation 5 ended" || fail "$waitmsg"
wait_for 60 "confirmation dialog closed" only_windows "$alone" || abort "$waitmsg"
settle; shot 7-written
written=$(exiftool -s3 -RIFF:Description "$probe" 2>/dev/null)
audio_after=$(ffmpeg -v error -i "$probe" -map 0:a -f md5 - 2>/dev/null)
note "written Description: $written"
[ "$written" = "$described" ] || fail "the file's Description is \"$written\", not \"$described\""
[ -n "$audio_before" ] && [ "$audio_before" = "$audio_after" ] || fail "audio changed by the write ($audio_before, $audio_after)"

# --- Play the loaded sound with the Play command's key (space): the level
# meter must show signal and the playhead move along the waveform, seen as
# changed pixels between captures before and during playback (the Send tip
# over the meter is closed first).
step play
click 1563 763; settle
shot 8-before-play
meter_area=$(area 30 170 1537 757); wave_area=$(area 1470 190 34 723)
xdotool key space
meter=0
meter_shows() {
    import -window root "$root/meter.png" 2>/dev/null
    meter=$(changed "$out/8-before-play.png" "$root/meter.png" "$meter_area")
    [ "$meter" -gt 500 ]
}
wait_for 20 "signal on the level meter" meter_shows || fail "$waitmsg (changed pixels $meter)"
cp "$root/meter.png" "$out/9-playing.png"
moved=0
playhead_moves() {
    import -window root "$root/later.png" 2>/dev/null
    moved=$(changed "$out/9-playing.png" "$root/later.png" "$wave_area")
    [ "$moved" -gt 50 ]
}
wait_for 20 "moving playhead" playhead_moves || fail "$waitmsg (changed pixels $moved)"
cp "$root/later.png" "$out/10-playing-later.png"
note "playing: meter pixels changed $meter, waveform pixels changed $moved"

# --- Completions: letters typed into the search field open the list of the
# catalogue's words that begin with them under the field: the start of an
# imported sound's name that nobody edited ("wqjolt_untouched.wav"); Escape
# closes it.
step autocomplete
mark
xdotool key ctrl+Return
wait_for 30 "cleared search in the log" logged "FIND SOUNDS ASYNC" || abort "$waitmsg"
settle 5
list_area=$(area 410 60 533 45)
import -window root "$root/before-list.png"
mark
xdotool type --delay 150 "wqj"
wait_for 30 "completions of \"wqj\" in the log" logged "Autocomplete: [1-9][0-9]* completions" || fail "$waitmsg"
listed=0
list_shows() {
    import -window root "$root/list.png" 2>/dev/null
    listed=$(changed "$root/before-list.png" "$root/list.png" "$list_area")
    [ "$listed" -gt 300 ]
}
wait_for 20 "suggestions list under the search field" list_shows || fail "$waitmsg (changed pixels $listed)"
cp "$root/list.png" "$out/11-suggestions.png"
note "suggestions: list pixels changed $listed"
xdotool key Escape

# --- Filter bubbles: the typed words show as bubbles above the results; the
# X of the first takes its word out of the search and out of the field.
# Below the 24-pixel menu bar the field is 410 x 32 at (533, 36); the
# bubbles lie in a strip 24 high at y 96 from the results' left edge + 16
# (the Collections column is open), the first one's X near its right end.
step bubbles
field_area=$(area 410 32 533 36); strip_area=$(area 600 24 316 96)
import -window root "$root/no-bubbles.png"
search_for "zqx key_b"
wait_for 60 "search for zqx key_b in the log" logged "FIND SOUNDS ASYNC.*key_b" || abort "$waitmsg"
settle; shot 12-bubbles
bubbles=$(changed "$root/no-bubbles.png" "$out/12-bubbles.png" "$strip_area")
[ "$bubbles" -gt 200 ] || fail "no filter bubbles above the results (changed pixels $bubbles)"
mark
click 377 108
wait_for 30 "search without the removed word" logged "FIND SOUNDS ASYNC.*key_b" || abort "$waitmsg"
settle; shot 13-bubble-removed
last_find=$(tail -n +$((logmark + 1)) "$applog" | grep "FIND SOUNDS ASYNC" | tail -1)
grep -q "zqx" <<< "$last_find" && fail "the removed word is still searched: $last_find"
field_changed=$(changed "$out/12-bubbles.png" "$out/13-bubble-removed.png" "$field_area")
strip_changed=$(changed "$out/12-bubbles.png" "$out/13-bubble-removed.png" "$strip_area")
note "bubble removed: field pixels changed $field_changed, bubble strip pixels changed $strip_changed"
[ "$field_changed" -gt 30 ] || fail "the field did not follow the removed bubble"
[ "$strip_changed" -gt 100 ] || fail "the bubble did not go"

# --- Keyboard audition, as users work after a search: type, Return, Down,
# space, "s". Return hands the keys to the results: Down selects and loads
# the next row, space plays it (level meter), "s" sends it, and nothing
# typed after Return lands in the search field.
step keyboard
search_for "zqx_key"
wait_for 60 "a zqx_key sound loaded by the search" logged "Marked file as IN USE: [0-9a-f]+_zqx_key_[ab]\.wav" || abort "$waitmsg"
first=$(tail -n +$((logmark + 1)) "$applog" | grep -oE "Marked file as IN USE: [0-9a-f]+_zqx_key_[ab]" | tail -1 | grep -oE "[ab]$")
other=$([ "$first" = a ] && echo b || echo a)
settle; shot 14-keyboard-searched
mark
xdotool key Down
wait_for 60 "zqx_key_$other loaded by the Down key" logged "Marked file as IN USE: [0-9a-f]+_zqx_key_${other}\.wav" || abort "$waitmsg"
settle; shot 15-keyboard-down
xdotool key space
meter_before="$out/15-keyboard-down.png"
meter_plays() {
    import -window root "$root/meter.png" 2>/dev/null
    meter=$(changed "$meter_before" "$root/meter.png" "$meter_area")
    [ "$meter" -gt 500 ]
}
wait_for 20 "signal on the level meter after space" meter_plays || fail "$waitmsg (changed pixels $meter)"
cp "$root/meter.png" "$out/16-keyboard-playing.png"
alone=$(window_ids)
xdotool key s
wait_for 120 "zqx_key_$other.wav in the export folder" eval 'ls "$exports/zqx_key_${other}.wav" > /dev/null 2>&1' || fail "$waitmsg"
wait_for 60 "send dialog closed" only_windows "$alone" || abort "$waitmsg"
settle; shot 17-keyboard-sent
typed=$(changed "$out/15-keyboard-down.png" "$out/17-keyboard-sent.png" "$field_area")
note "keyboard: played zqx_key_$other (meter pixels changed $meter), field pixels changed after the keys $typed"
[ "$typed" -lt 20 ] || fail "keys typed after Return changed the search field ($typed pixels)"

# --- The status bar's item count after a search: the zqx_key search's two
# rows, one selected ("1 item"), then the first clicked and the second
# Shift-clicked ("2 items"). Below the filter bubbles and the column
# headings the rows are 32 high from y 164. The count is centred in the bar;
# its text is measured by its width on screen: there after the search, and
# wider once the two rows are selected.
step item-count
count_area=$(area 300 32 650 968)
count_width() { convert "$1" -crop "$count_area" +repage -fuzz 10% -trim -format '%w' info: 2>/dev/null; }
click 459 180; settle
point 459 212; xdotool mousemove --sync "$px" "$py" keydown shift click 1 keyup shift
settle; shot 18-item-count
one=$(count_width "$out/15-keyboard-down.png"); two=$(count_width "$out/18-item-count.png")
note "item count: text ${one:-?} px wide with one row selected, ${two:-?} px with two"
[ "${one:-0}" -gt 10 ] || fail "no item count in the status bar with one row selected (${one:-?} px)"
[ "${two:-0}" -gt $((${one:-0} + 2)) ] || fail "the item count did not become \"2 items\" (${one:-?} px, then ${two:-?} px)"

# --- The look of windows and dialogs (a block of its own): the Preferences
# window's pages in the program's slate (not black), the Help window over
# the main window with a hover text whole, the Send To menu's choices and
# File > Import's chooser, each with its screenshot.
step look-preferences
# The Send to a folder above showed the exported file's folder.
note "file manager asked to show: $(tr '\n' ' ' < "$root/file-manager.txt" 2>/dev/null)"
grep -qxF "$exports" "$root/file-manager.txt" 2>/dev/null || fail "the export folder was not shown in the file manager"
alone=$(window_ids)
xdotool key ctrl+comma
wait_for 30 "preferences window" eval '! only_windows "$alone"' || abort "$waitmsg"
settle; window_geom "$alone" || abort "no preferences window"; prefs=$gid
note "preferences window: ${gw} x ${gh} at $gx,$gy"
# The tabs lie along the window's top: Import/Export 319, Advanced 536 in.
xdotool mousemove --sync $((gx + 319)) $((gy + 16)) click 1; settle; shot 19a-preferences-import-export
xdotool mousemove --sync $((gx + 536)) $((gy + 16)) click 1; settle; shot 19b-preferences-advanced
corner=$(convert "$out/19b-preferences-advanced.png" -format "%[pixel:p{$((gx + 12)),$((gy + gh - 12))}]" info: 2>/dev/null)
note "preferences background: $corner"
case "$corner" in *"(0,0,0)"*|black|"#000000") fail "the preferences window is black ($corner)";; esac
xdotool windowactivate --sync "$prefs" key alt+F4 2>/dev/null
wait_for 30 "preferences window closed" only_windows "$alone" || abort "$waitmsg"
step look-help
click 1513 51
wait_for 30 "help window" eval '! only_windows "$alone"' || abort "$waitmsg"
settle; window_geom "$alone" || abort "no help window"
note "help window: ${gw} x ${gh} at $gx,$gy"
[ "$gy" -gt $((wy + 24)) ] || fail "the help window lies over the menu bar (at $gx,$gy)"
xdotool mousemove --sync $((wx + 700)) $((wy + 740)); sleep 1; settle; shot 20-help-hover
click 1513 51
wait_for 30 "help window closed" only_windows "$alone" || abort "$waitmsg"
step look-send-to
click 1478 951; settle; shot 21-send-to-menu
xdotool key Escape; settle
step look-import-chooser
menu 101 11 42 17
settle
click 948 745
wait_for 30 "file chooser" eval '! only_windows "$alone"' || abort "$waitmsg"
settle; window_geom "$alone" && note "file chooser: ${gw} x ${gh} at $gx,$gy"
shot 22-import-chooser
xdotool key Escape
wait_for 30 "file chooser closed" only_windows "$alone" || abort "$waitmsg"

# --- A new collection named by typing ---------------------------------------
# Collections > Create New makes "Collection" with its name editor open and
# the keys in it: a name full of the one-letter command keys ("s" sends, "r"
# reverses, "t" targets, "d" and "g" fade) is stored as typed and runs none
# of them (nothing new in the export folder).
step collection-name
sent_before=$(ls "$exports" 2>/dev/null | wc -l)
named="Kicks for scene 12 trds gm"
mark
menu 359 11 42 17
wait_for 30 "the new collection in the log" logged "createNewUserCollection" || abort "$waitmsg"
settle 5
xdotool type --delay 60 "$named"; xdotool key Return
wait_for 30 "the typed name stored" logged "New User Collection Name: .*$named" || fail "$waitmsg"
settle; shot 18a-collection-named
[ "$(ls "$exports" 2>/dev/null | wc -l)" = "$sent_before" ] || fail "a key of the name sent a sound to the export folder"
logged "startExport|Reversed|reverse" && note "note (collection-name): the log names an export or reverse after the typing"
note "collection named: $named"

# --- The window at the next start --------------------------------------------
# The application ends (SIGTERM, as logging out does) and starts again: it is
# signed in at once from the account it stored (the sign-in is kept between
# runs unless "Auto-logout on shutdown" is set), and its window comes back
# where it was, not moved down by the window manager's title bar.
step restart
# The steps above use a 1600 x 1000 client area, whose frame is wider than
# the screen; the window is first made smaller and moved, as a user would.
geom || abort "the main window is gone"
xdotool windowsize --sync "$win" 1400 900 2>/dev/null
xdotool windowmove --sync "$win" 60 50 2>/dev/null
wait_for 30 "main window of 1400 x 900" eval 'stable_window && [ "$ww" = 1400 ] && [ "$wh" = 900 ]' || abort "$waitmsg"
before_quit="$wx,$wy ${ww}x$wh"
# The sign-in is kept for the next start: the identity in the account file,
# the key in the keyring (and in no file), before the quit and after it.
account="$HARKWELL_APPDATA_DIR/holt-auth.json"
kept_sign_in() {
    [ -f "$account" ] || { fail "no account file $1"; return; }
    grep -qF "$key" "$account" && fail "the account file holds the key $1"
    [ "$(secret-tool lookup account signed-in 2>/dev/null)" = "$key" ] || fail "the keyring does not hold the signed-in key $1"
}
kept_sign_in "before the quit"
kill -TERM "$pid" 2>/dev/null
for _ in $(seq 1 600); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && abort "still running 60 s after SIGTERM (before the restart)"
wait "$pid" 2>/dev/null
own_server_gone() { ! pgrep -f "mongod.*$HARKWELL_APPDATA_DIR" > /dev/null; }
wait_for 60 "the first run's database server gone" own_server_gone || abort "$waitmsg"
kept_sign_in "after the SIGTERM"
mark
"$app" > "$out/app-restart.out" 2>&1 & pid=$!
wait_for 60 "visible window after the restart" geom || abort "$waitmsg"
# Signed in from the stored account, without the sign-in screen ("status: 2"
# is the controller showing it).
wait_for 60 "sign-in outcome after the restart" eval 'logged "Auth successful" || logged "authStatusChanged:.*status: 2"' ||
    fail "$waitmsg"
if logged "authStatusChanged:.*status: 2" || ! logged "Auth successful"; then
    fail "the restarted program shows the sign-in screen instead of signing in with the stored account"
else
    logged "parseAuthResponse:.*successfully parsed auth info" || fail "signed in after the restart, but not from the stored account"
    note "restart: signed in from the stored account"
fi
wait_for 60 "main window in place after the restart" stable_window || abort "$waitmsg"
settle; shot 19-restarted
note "window before the quit $before_quit, after the restart $wx,$wy ${ww}x$wh"
[ "$before_quit" = "$wx,$wy ${ww}x$wh" ] || fail "the window moved at the restart: $before_quit, then $wx,$wy ${ww}x$wh"
finish

#!/usr/bin/env bash
# The application as a user meets it: a private X display (Xvfb, openbox),
# JACK on its dummy driver, private HOME/XDG/application-data folders, an
# unlocked keyring of its own, the web API stand-in on a free port. It starts
# the bundle, signs in as the stand-in's "active" account through the link
# hand-over, searches for a free sound by its file name and sends it to a
# folder on disk with the "s" key, imports a fixture folder and writes an
# edited Description back into its file, plays it, and leaves screenshots
# (start, signed in with first results loaded, searched, sent, imported,
# confirming the write, written, before and during playback) and logs in the
# output folder; then SIGTERM must end it with no own database server left.
#   dbus-run-session -- controller/tests/app_e2e.sh build/Harkwell/Harkwell build/bin/holtapi OUTDIR [XDND-PEER]
set -u
. "$(dirname "$0")/../../tests/support/private_display.sh"
app=$(realpath "$1"); holtapi=$(realpath "$2")
# The drag peer (another application's side of a file drop), beside the
# stand-in's build folder unless given.
peer=$(realpath "${4:-$(dirname "$holtapi")/../platform/xdnd/xdnd-peer}")
out=$3; rm -rf "$out"; mkdir -p "$out"
root=$(mktemp -d /tmp/harkwell-e2e.XXXXXX)
export HOME="$root/home" XDG_CONFIG_HOME="$root/config" XDG_DATA_HOME="$root/data" XDG_CACHE_HOME="$root/cache" \
       XDG_RUNTIME_DIR="$root/run" HARKWELL_APPDATA_DIR="$root/appdata"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$HARKWELL_APPDATA_DIR"; mkdir -m 0700 "$XDG_RUNTIME_DIR"
mkdir -p "$root/bundle"; cp -a "$(dirname "$app")" "$root/bundle/"; app="$root/bundle/Harkwell/Harkwell"
export HARKWELL_BUNDLE_DIR=$(dirname "$app")
port=$(python3 -c 'import socket;s=socket.socket();s.bind(("127.0.0.1",0));print(s.getsockname()[1])')
# The stand-in answers the collections list as the service does, led by the
# section records, so the panel shows its section headings.
"$holtapi" --port "$port" --sections --log "$out/holtapi.log" > "$out/holtapi.out" 2>&1 & api=$!
export HARKWELL_API_URL="https://127.0.0.1:$port"
# The run's own settings: the subscription welcome dialog, which the signed-in
# account would get on its first start, stays away so that the screenshots
# show the main window (the option the preferences offer for it).
mkdir -p "$HARKWELL_APPDATA_DIR/Settings"
# Send goes to a folder on disk (the default one below the private home).
printf '<?xml version="1.0" encoding="UTF-8"?>\n<Options>\n  <skipSubscriptionWelcomeDialog value="1"/>\n  <ExportTarget value="Folder on Disk"/>\n</Options>\n' \
    > "$HARKWELL_APPDATA_DIR/Settings/options.xml"
start_private_display "$root" || { kill "$api" "$xvfb" "$wm" 2>/dev/null; exit 1; }
export JACK_DEFAULT_SERVER="harkwell-e2e-$$"
jackd -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 512 > "$out/jackd.out" 2>&1 & jack=$!
sleep 1
# An unlocked keyring of this run's own, so the credential store asks nothing.
eval "$(printf '' | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)"
eval "$(gnome-keyring-daemon --start --components=secrets 2>/dev/null)"
"$app" > "$out/app.out" 2>&1 & pid=$!
echo "pids app=$pid api=$api xvfb=$xvfb wm=$wm jack=$jack" > "$out/pids"
for i in $(seq 1 300); do w=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -1); [ -n "$w" ] && break; sleep 0.1; done
sleep 6; import -window root "$out/1-start.png"
# Sign in as the stand-in's seed account "active" (its key is derived from
# the name as the stand-in does) through the link hand-over.
key=$(python3 -c '
def h(s):
    r = 0
    for c in s: r = (r * 101 + ord(c)) & 0xFFFFFFFFFFFFFFFF
    return format(r, "x")
print("hk_" + h("holtapi-seed:active") + h("active:holtapi"))')
timeout 20 "$app" "harkwell://auth/$key" > "$out/second.out" 2>&1
sleep 10; import -window root "$out/2-signed-in.png"
grep -q "Auth successful" "$HARKWELL_APPDATA_DIR/diagnosticlogs/harkwell.log" || echo "FAIL: not signed in" >> "$out/pids"
xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -1 > "$out/window"
# Send a clip to the folder: search for a free stand-in sound (cost n % 6 = 0)
# by its file name, which the stand-in is asked for, click the first result
# to load it, press "s" (the Send command's key) and check that the same
# sound lands as a WAV file in the export folder. The first row's place is
# that of the maximised 1600 x 1000 window.
exports="$HOME/Downloads/Harkwell Audio"
want=$(curl -sk -X POST "https://127.0.0.1:$port/v1/harkwell/search/holt-cloud" -H 'Content-Type: application/json' \
           -d "{\"ApiKey\": \"$key\", \"Query\": \"take 12\", \"PageSize\": 500}" |
       python3 -c 'import json, sys; print(next(s["filename"] for s in json.load(sys.stdin)["sounds"] if s["clientId"] == "lib01_12"))' 2>/dev/null)
[ -n "$want" ] || echo "FAIL: the stand-in did not name sound lib01_12" >> "$out/pids"
w=$(cat "$out/window"); [ -n "$w" ] && xdotool windowactivate --sync "$w" 2>/dev/null
xdotool key slash; sleep 0.5
xdotool type --delay 20 "$want"; xdotool key Return; sleep 5
import -window root "$out/3-searched.png"
xdotool mousemove 460 162 click 1; sleep 4
xdotool key s
for i in $(seq 1 300); do ls "$exports"/*.wav >/dev/null 2>&1 && break; sleep 0.1; done
sleep 0.5; import -window root "$out/4-sent.png"
sent=$(ls "$exports"/*.wav 2>/dev/null | head -1)
if [ -n "$sent" ]; then
    echo "sent $(basename "$sent"): $(soxi -c "$sent") channels, $(soxi -D "$sent") s" >> "$out/pids"
    [ "$(basename "$sent")" = "$want" ] || echo "FAIL: sent $(basename "$sent"), searched for $want" >> "$out/pids"
else
    echo "FAIL: nothing sent to $exports" >> "$out/pids"
fi
# Write edited metadata back into an imported file through the GUI: File >
# Import... opens the import panel, the stand-in drag peer drops a fixture
# folder on it, Import puts it into a new collection; the sound is searched
# for by name and selected, its Description is edited in the File Info panel
# (double click, type, Return), Database > Embed metadata for selected... is
# confirmed, and the file must then carry the new Description (exiftool) with
# its audio unchanged. The places are those of the 1600 x 1000 window.
fixture="$root/fixture"; probe="$fixture/zqx_writeback_probe.wav"; described="e2e written description"
mkdir -p "$fixture"; sox -n -r 48000 -c 2 -b 24 "$probe" synth 3 sine 440 gain -6
audio_before=$(ffmpeg -v error -i "$probe" -map 0:a -f md5 - 2>/dev/null)
xdotool mousemove 102 31 click 1; sleep 1; xdotool mousemove 122 61 click 1; sleep 1.5
"$peer" source --from 1200,500 --to 950,498 --steps 10 "$fixture" > "$out/drop.out" 2>&1 ||
    echo "FAIL: the fixture folder was not dropped ($(cat "$out/drop.out"))" >> "$out/pids"
sleep 1.5; xdotool mousemove 1015 622 click 1
sleep 6
xdotool key ctrl+Return; sleep 0.5
xdotool type --delay 20 "zqx_writeback_probe"; xdotool key Return; sleep 4
import -window root "$out/5-imported.png"
xdotool mousemove 460 162 click 1; sleep 2
xdotool mousemove 1348 506 click --repeat 2 --delay 80 1; sleep 1
xdotool type --delay 20 "$described"; xdotool key Return; sleep 1
xdotool mousemove 270 31 click 1; sleep 1; xdotool mousemove 337 145 click 1; sleep 1.5
import -window root "$out/6-confirm-write.png"
xdotool mousemove 937 574 click 1
for i in $(seq 1 200); do exiftool -s3 -RIFF:Description "$probe" 2>/dev/null | grep -qx "$described" && break; sleep 0.1; done
sleep 0.5; import -window root "$out/7-written.png"
written=$(exiftool -s3 -RIFF:Description "$probe" 2>/dev/null)
audio_after=$(ffmpeg -v error -i "$probe" -map 0:a -f md5 - 2>/dev/null)
echo "written Description: $written" >> "$out/pids"
[ "$written" = "$described" ] || echo "FAIL: the file's Description is \"$written\", not \"$described\"" >> "$out/pids"
[ -n "$audio_before" ] && [ "$audio_before" = "$audio_after" ] || echo "FAIL: audio changed by the write ($audio_before, $audio_after)" >> "$out/pids"
# Play the loaded sound (3 s) with the Play command's key (space): the level
# meter must show signal and the playhead move along the waveform, seen as
# changed pixels between screenshots before and during playback (the Send
# tip over the meter is closed first).
xdotool mousemove 1564 783 click 1; sleep 1
import -window root "$out/8-before-play.png"
xdotool key space; sleep 0.8
import -window root "$out/9-playing.png"; sleep 0.5
import -window root "$out/10-playing-later.png"
changed() { compare -metric AE -fuzz 10% "$1[$3]" "$2[$3]" null: 2>&1 | cut -d' ' -f1; }
meter=$(changed "$out/8-before-play.png" "$out/9-playing.png" 30x170+1538+777)
moved=$(changed "$out/9-playing.png" "$out/10-playing-later.png" 1470x190+35+743)
echo "playing: meter pixels changed $meter, waveform pixels changed $moved" >> "$out/pids"
[ "${meter:-0}" -gt 500 ] 2>/dev/null || echo "FAIL: the level meter shows no signal" >> "$out/pids"
[ "${moved:-0}" -gt 50 ] 2>/dev/null || echo "FAIL: the playhead did not move" >> "$out/pids"
sleep 1
kill -TERM "$pid"; for i in $(seq 1 250); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && echo "app still running after 25 s" >> "$out/pids"
kill -0 "$pid" 2>/dev/null && kill -KILL "$pid"; wait "$pid"; echo "app exit $?" >> "$out/pids"
pgrep -f "mongod.*$HARKWELL_APPDATA_DIR" >> "$out/pids" && echo "FAIL: own mongod left" >> "$out/pids"
cp "$HARKWELL_APPDATA_DIR/diagnosticlogs/harkwell.log" "$out/" 2>/dev/null
kill "$api" "$jack" "$wm" "$xvfb" 2>/dev/null; wait 2>/dev/null
rm -rf "$root"
cat "$out/pids"
! grep -q "FAIL\|still running" "$out/pids"

# The one start-up of a private X display for every script and test.
# Sourced by the end-to-end scripts. start_private_display FOLDER [WxH] starts
# a display of the run's own (1600x1000 unless given; Xvfb chooses a free
# number and reports it) with
# openbox on it, exports DISPLAY, sets xvfb and wm to their process ids, and
# returns once openbox manages windows. openbox announces itself on the root
# window before it handles map requests, and a window mapped in between is
# never mapped, so it is waited for through its start-up command, which it
# runs once it manages windows (up to a minute). Returns 1 if it never does.
start_private_display() {
    local folder=$1 size=${2:-1600x1000} first second
    exec 3< <(Xvfb -displayfd 1 -screen 0 "${size}x24" -nolisten tcp -noreset 2>/dev/null & echo "pid $!")
    read -r first <&3; read -r second <&3
    case "$first" in
        pid*) xvfb=${first#pid }; DISPLAY=":$second" ;;
        *) DISPLAY=":$first"; xvfb=${second#pid } ;;
    esac
    export DISPLAY
    # openbox takes its theme from the system's data folders, not the run's.
    XDG_DATA_DIRS=/usr/local/share:/usr/share \
        openbox --sm-disable --startup "touch $folder/openbox-started" >/dev/null 2>&1 &
    wm=$!
    for _ in $(seq 1 1200); do
        [ -e "$folder/openbox-started" ] && return 0
        sleep 0.05
    done
    echo "openbox did not start within a minute" >&2
    return 1
}

# stop_private_display: stops the window manager and the X server and waits
# (up to two seconds) until the server has gone.
stop_private_display() {
    [ -n "${wm:-}" ] && kill "$wm" 2>/dev/null
    [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null
    for _ in $(seq 1 40); do
        kill -0 "${xvfb:-}" 2>/dev/null || break
        sleep 0.05
    done
    return 0
}

# Run as a program (the GUI test programs' PrivateDisplay do):
# private_display.sh FOLDER starts the display, writes its name (":N") on a
# line of its own and keeps it until sent SIGTERM or SIGINT, or until the X
# server ends; then stops it.
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    start_private_display "$1" || { stop_private_display; exit 1; }
    trap 'stop_private_display; exit 0' TERM INT
    echo "$DISPLAY"
    while kill -0 "$xvfb" 2>/dev/null; do
        sleep 1 &
        wait $!
    done
    stop_private_display
fi

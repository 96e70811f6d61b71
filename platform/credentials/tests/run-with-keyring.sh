#!/usr/bin/env bash
# Runs a command under a private D-Bus session with its own unlocked
# keyring daemon in a private home and runtime folder, so keyring tests never
# touch (or depend on) the user's keyring. Used by the keyring tests.
set -euo pipefail
private=$(mktemp -d)
trap 'rm -rf "$private"' EXIT
mkdir -p "$private/home" "$private/run"
chmod 700 "$private/run"
export HOME="$private/home" XDG_RUNTIME_DIR="$private/run" XDG_DATA_HOME="$private/home/.local/share"
exec dbus-run-session -- bash -c '
  echo -n "harkwell-test" | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 &
  daemon=$!
  # Wait until the secret service answers on the bus.
  for _ in $(seq 1 100); do
    if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
         org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true"; then break; fi
    sleep 0.05
  done
  "$@"; status=$?
  kill $daemon 2>/dev/null || true
  exit $status' bash "$@"

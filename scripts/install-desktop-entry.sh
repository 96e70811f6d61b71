#!/usr/bin/env bash
# Installs the harkwell.desktop entry for the current user (below
# $XDG_DATA_HOME, default ~/.local/share) with Exec pointing at the given
# executable, and makes it the handler of harkwell:// links, so that
# "xdg-open harkwell://..." starts Harkwell, which hands the link to the
# running instance.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
app=$(realpath "$1")
data_home=${XDG_DATA_HOME:-$HOME/.local/share}
mkdir -p "$data_home/applications"
entry="$data_home/applications/harkwell.desktop"
# A plain path goes in as it is (xdg-open's own fallback reads Exec word by
# word); any other is quoted with the entry format's escapes.
if [[ "$app" =~ ^[A-Za-z0-9/._+-]+$ ]]; then
    exec_path=$app
else
    exec_path="\"$(printf '%s' "$app" | sed -e 's/[\\"`$]/\\\\&/g')\""
fi
exec_path=$(printf '%s' "$exec_path" | sed -e 's/[&|\\]/\\&/g')
sed "s|@HARKWELL_EXECUTABLE@|$exec_path|" "$here/resources/harkwell.desktop" > "$entry"
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$entry"
fi
if command -v update-desktop-database >/dev/null; then
    update-desktop-database "$data_home/applications" || true
fi
if command -v xdg-mime >/dev/null; then
    xdg-mime default harkwell.desktop x-scheme-handler/harkwell
fi

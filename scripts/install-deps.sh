#!/usr/bin/env bash
# Installs every Debian package Harkwell needs to build, run and test.
# Idempotent: runs apt-get update and install only when something is missing.
set -euo pipefail

# libcurl4-openssl-dev sits on the same line as juce-modules-source on purpose:
# installed alone first, JUCE pulls in the gnutls flavour of libcurl.
PACKAGES=(
  g++ cmake make pkg-config ccache git
  juce-modules-source libcurl4-openssl-dev
  libflac-dev libvorbis-dev libogg-dev
  libwebkit2gtk-4.0-dev libasound2-dev libjack-jackd2-dev
  libfreetype-dev libfontconfig1-dev libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev
  libgl-dev libglu1-mesa-dev
  libmongoc-dev libbson-dev libtinyxml2-dev libutfcpp-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libsecret-1-dev libcpp-httplib-dev libpcre2-dev libsqlite3-dev liblmdb-dev libstemmer-dev
  zlib1g-dev libssl-dev
  xvfb xauth x11-utils xdotool imagemagick openbox mesa-utils xdg-utils desktop-file-utils
  sox libsox-fmt-all flac vorbis-tools
  mediainfo libimage-exiftool-perl ffmpeg id3v2 eyed3 sqlite3
  procps psmisc
)
# Headless services for tests, without their recommended extras.
SERVICES=(jackd2 gnome-keyring dbus-daemon dbus-x11)

missing() {
  local out=()
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      out+=("$p")
    fi
  done
  echo "${out[@]:-}"
}

SUDO=""
if [ "$(id -u)" != "0" ]; then SUDO="sudo"; fi

need=$(missing "${PACKAGES[@]}")
need_services=$(missing "${SERVICES[@]}")
if [ -z "$need" ] && [ -z "$need_services" ]; then
  echo "install-deps: all packages present"
  exit 0
fi

export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
if [ -n "$need" ]; then
  # shellcheck disable=SC2086
  $SUDO apt-get install -y -q $need
fi
if [ -n "$need_services" ]; then
  # shellcheck disable=SC2086
  $SUDO apt-get install -y -q --no-install-recommends $need_services
fi
echo "install-deps: done"

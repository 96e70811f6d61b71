#!/usr/bin/env bash
# Installs every Debian package Harkwell needs to build, run and test;
# with --fuzz also clang and its fuzzer and sanitizer runtimes
# (scripts/fuzz.sh); with --bench also what only the benchmarks compare
# against (scripts/bench.sh; the benchmark build configures without them and
# leaves those rows out). Idempotent: runs apt-get update and install only when
# something is missing.
set -euo pipefail

# libcurl4-openssl-dev sits on the same line as juce-modules-source on purpose:
# installed alone first, JUCE pulls in the gnutls flavour of libcurl.
PACKAGES=(
  g++ cmake make pkg-config ccache git clang-format
  juce-modules-source libcurl4-openssl-dev
  libflac-dev libvorbis-dev libogg-dev
  libwebkit2gtk-4.0-dev libasound2-dev libjack-jackd2-dev
  libfreetype-dev libfontconfig1-dev libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev
  libgl-dev libglu1-mesa-dev
  libmongoc-dev libbson-dev libtinyxml2-dev libutfcpp-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libsecret-1-dev libsecret-tools libcpp-httplib-dev libpcre2-dev libsqlite3-dev liblmdb-dev libstemmer-dev
  zlib1g-dev libssl-dev
  xvfb xauth x11-utils xdotool imagemagick openbox mesa-utils xdg-utils desktop-file-utils
  sox libsox-fmt-all flac vorbis-tools
  mediainfo libimage-exiftool-perl ffmpeg id3v2 eyed3 sqlite3
  procps psmisc
  openssl ca-certificates
  fonts-roboto-unhinted fonts-noto-cjk python3-fonttools
  python3-pymongo
)
if [ "${1:-}" = "--fuzz" ]; then
  PACKAGES+=(clang libclang-rt-14-dev)
fi
# Benchmarks only: docserver_bench's Xapian rows.
if [ "${1:-}" = "--bench" ]; then
  PACKAGES+=(libxapian-dev)
fi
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
else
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
fi

# The local stand-in of the web API speaks HTTPS. A certificate authority
# that may only sign for localhost, 127.0.0.1 and ::1 signs its certificate
# and joins the system's trust store (which libcurl reads); the authority's
# key is deleted right after, so nothing else can ever be signed with it.
holtapi_certs=/usr/local/share/harkwell-holtapi
ca_name=harkwell-local-ca
if [ ! -f "$holtapi_certs/server.crt" ] || [ ! -f "/usr/local/share/ca-certificates/$ca_name.crt" ]; then
  work=$(mktemp -d)
  cat > "$work/ca.cnf" <<'CNF'
[req]
distinguished_name = dn
prompt = no
[dn]
CN = Harkwell local development authority
[ca_ext]
basicConstraints = critical, CA:TRUE, pathlen:0
keyUsage = critical, keyCertSign, cRLSign
nameConstraints = critical, permitted;DNS:localhost, permitted;IP:127.0.0.1/255.255.255.255, permitted;IP:0:0:0:0:0:0:0:1/FFFF:FFFF:FFFF:FFFF:FFFF:FFFF:FFFF:FFFF
subjectKeyIdentifier = hash
[server_ext]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = DNS:localhost, IP:127.0.0.1, IP:::1
CNF
  openssl req -x509 -new -newkey rsa:2048 -nodes -days 3650 -sha256 \
    -keyout "$work/ca.key" -out "$work/ca.crt" -config "$work/ca.cnf" -extensions ca_ext 2>/dev/null
  openssl req -new -newkey rsa:2048 -nodes -subj "/CN=localhost" \
    -keyout "$work/server.key" -out "$work/server.csr" 2>/dev/null
  openssl x509 -req -in "$work/server.csr" -CA "$work/ca.crt" -CAkey "$work/ca.key" -CAcreateserial \
    -days 3650 -sha256 -extfile "$work/ca.cnf" -extensions server_ext -out "$work/server.crt" 2>/dev/null
  shred -u "$work/ca.key" 2>/dev/null || rm -f "$work/ca.key"
  $SUDO mkdir -p "$holtapi_certs"
  $SUDO install -m 0644 "$work/server.crt" "$holtapi_certs/server.crt"
  $SUDO install -m 0644 "$work/server.key" "$holtapi_certs/server.key"
  $SUDO install -m 0644 "$work/ca.crt" "/usr/local/share/ca-certificates/$ca_name.crt"
  $SUDO update-ca-certificates >/dev/null
  rm -rf "$work"
  echo "install-deps: local web API certificate installed"
fi

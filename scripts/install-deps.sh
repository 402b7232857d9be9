#!/bin/sh
# Installs the Debian packages the build and the tests need, when any is missing.
# Quiet and idempotent; runs as root directly and through sudo otherwise.
set -eu

PACKAGES="build-essential cmake pkg-config git ca-certificates curl openssl \
libgtest-dev libgmock-dev \
libcurl4-openssl-dev nlohmann-json3-dev libzip-dev libbrotli-dev brotli libsodium-dev libssl-dev \
libsecret-1-dev libwebkit2gtk-4.1-dev libgtk-3-dev libcpp-httplib-dev libfmt-dev \
gnome-keyring dbus dbus-x11 xvfb xauth godot3-server godot3-runner minisign zip unzip desktop-file-utils \
nodejs npm"
# `install-deps.sh fuzz`: only what the fuzz targets need, the libraries of the code they test and
# clang 19 with its libFuzzer runtime (clang 14, Debian's default, lacks the C++20 concepts level
# that libstdc++ 12's <expected> asks for).
if [ "${1:-}" = fuzz ]; then
  PACKAGES="build-essential cmake pkg-config nlohmann-json3-dev libfmt-dev libcurl4-openssl-dev libssl-dev \
libzip-dev libsodium-dev clang-19 libclang-rt-19-dev"
fi

missing=""
for p in $PACKAGES; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done
# npm may come with Node.js from elsewhere; only ask Debian for it when there is none.
if command -v npm >/dev/null 2>&1; then
  missing=$(printf '%s\n' $missing | grep -vx -e nodejs -e npm | tr '\n' ' ')
fi
missing=$(printf '%s' "$missing" | tr -s ' ')
[ -z "$(printf '%s' "$missing" | tr -d ' ')" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo"; fi
echo "Installing:$missing"
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -qq
# shellcheck disable=SC2086
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing >/dev/null

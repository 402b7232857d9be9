#!/bin/sh
# Runs an end-to-end test program under Xvfb with a session bus and an unlocked keyring, in a
# temporary HOME and runtime folder, so nothing outside the test is touched.
set -eu
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/home" "$tmp/run"
chmod 700 "$tmp/run"
export HOME="$tmp/home" XDG_RUNTIME_DIR="$tmp/run" XDG_DATA_HOME="$tmp/home/.local/share" NO_AT_BRIDGE=1
# Page snapshots under Xvfb: without this, windows drawn through DMA buffers may come out black.
export WEBKIT_DISABLE_DMABUF_RENDERER=1
unset WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
# -noreset: Xvfb otherwise resets when its last client leaves, and a program that connects during
# the reset finds no display.
exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" dbus-run-session -- sh -c 'printf %s forge-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1; exec "$@"' sh "$@"

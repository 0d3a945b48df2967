#!/usr/bin/env bash
# Runs a command on a private D-Bus session. With --keyring an unlocked
# gnome-keyring answers there as the Secret Service; without it no Secret
# Service exists at all. HOME and the XDG folders point into a temp folder, so
# the user's own keyrings are never touched.
#   with-keyring.sh [--keyring] command args...
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
keyring=0
if [ "${1:-}" = "--keyring" ]; then
  keyring=1
  shift
fi

tmp=$(mktemp -d)
bus_pid=
cleanup() {
  # The keyring daemon ends with its bus.
  if [ -n "$bus_pid" ]; then kill "$bus_pid" 2>/dev/null || true; fi
  rm -rf "$tmp"
}
trap cleanup EXIT

export HOME="$tmp/home" XDG_DATA_HOME="$tmp/home/.local/share" XDG_CONFIG_HOME="$tmp/home/.config" \
  XDG_CACHE_HOME="$tmp/home/.cache" XDG_RUNTIME_DIR="$tmp/run"
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
mkdir -m 700 "$XDG_RUNTIME_DIR"

dbus-daemon --config-file="$here/private-bus.conf" --fork --print-address=3 --print-pid=4 3>"$tmp/address" 4>"$tmp/pid"
bus_pid=$(head -n1 "$tmp/pid")
DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$tmp/address")
export DBUS_SESSION_BUS_ADDRESS

if [ "$keyring" = 1 ]; then
  # An empty password creates no login keyring; any other unlocks a new one.
  printf 'test' | gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null
  for _ in $(seq 100); do
    if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'; then
      break
    fi
    sleep 0.05
  done
fi

"$@"

#!/usr/bin/env bash
# Desktop tests of the real program. Every test file starts an X server, a D-Bus
# session and openbox of its own (tests/desktop/desktopEnvironment.ts); this script
# gives the homes the tests make a temp folder that goes with the run. Extra arguments
# go to vitest.
#
# DESKTOP_VITEST_CONFIG picks another vitest config (the native benchmark's driver):
# that one runs on a bare X server and D-Bus session that this script starts.
set -euo pipefail
cd "$(dirname "$0")/../.."

bin="${BRISKLIST_BINARY:-build/brisklist}"
if [ ! -x "$bin" ]; then
  echo "missing $bin: run make first" >&2
  exit 1
fi

tmp=$(mktemp -d)
xvfb_pid=
cleanup() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$tmp"
}
trap cleanup EXIT

export NO_AT_BRIDGE=1 GDK_BACKEND=x11 BRISKLIST_DESKTOP_TMP="$tmp"
export BRISKLIST_BINARY="$(realpath "$bin")"

if [ -z "${DESKTOP_VITEST_CONFIG:-}" ]; then
  npx vitest run --config tests/desktop/vitest.config.ts "$@"
  exit
fi

# Another run may pick the same free number at the same moment; Xvfb's lock file
# makes one of the two servers give up, and that run moves on to the next number.
display=
for n in $(seq 90 140); do
  if [ -e "/tmp/.X${n}-lock" ] || [ -e "/tmp/.X11-unix/X${n}" ]; then continue; fi
  Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >"$tmp/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 50); do
    kill -0 "$xvfb_pid" 2>/dev/null || break
    [ -e "/tmp/.X11-unix/X${n}" ] && break
    sleep 0.1
  done
  if kill -0 "$xvfb_pid" 2>/dev/null && [ -e "/tmp/.X11-unix/X${n}" ]; then
    display=$n
    break
  fi
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=
done
[ -n "$display" ] || { echo "no X display could be started" >&2; cat "$tmp/xvfb.log" >&2; exit 1; }

export DISPLAY=":$display"
dbus-run-session -- npx vitest run --config "$DESKTOP_VITEST_CONFIG" "$@"

#!/usr/bin/env bash
# Desktop tests of the real program: a private X server and D-Bus session, and a
# temp folder for the homes the tests give each program. Extra arguments go to vitest;
# DESKTOP_VITEST_CONFIG picks another vitest config (the native benchmark's driver).
set -euo pipefail
cd "$(dirname "$0")/../.."

bin="${BRISKLIST_BINARY:-build/brisklist}"
if [ ! -x "$bin" ]; then
  echo "missing $bin: run make first" >&2
  exit 1
fi

display=
for n in $(seq 90 140); do
  if [ ! -e "/tmp/.X${n}-lock" ] && [ ! -e "/tmp/.X11-unix/X${n}" ]; then display=$n; break; fi
done
[ -n "$display" ] || { echo "no free X display number" >&2; exit 1; }

tmp=$(mktemp -d)
Xvfb ":$display" -screen 0 1920x1080x24 -nolisten tcp >"$tmp/xvfb.log" 2>&1 &
xvfb_pid=$!
cleanup() {
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
for _ in $(seq 50); do
  [ -e "/tmp/.X11-unix/X${display}" ] && break
  sleep 0.1
done

export DISPLAY=":$display" NO_AT_BRIDGE=1 GDK_BACKEND=x11 BRISKLIST_DESKTOP_TMP="$tmp"
export BRISKLIST_BINARY="$(realpath "$bin")"
dbus-run-session -- npx vitest run --config "${DESKTOP_VITEST_CONFIG:-tests/desktop/vitest.config.ts}" "$@"

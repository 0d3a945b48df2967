#!/usr/bin/env bash
# A backup of about 1 GiB in the desktop program, made of pictures added through the
# detail panel (tests/desktop/large_backup.bench-driver.ts): the time of each step (export
# to a file, upload to WebDAV, download and restore, restore from the file), the worst
# answer of the quick panel to a hover and to a trivial command meanwhile, and the peak
# resident memory of the program and of its web processes. Then the browser form
# (bench/largeBackupBrowser.run.ts): export and restore of a large backup in chromium.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${BUILD_DIR:-build}"
bin="${BRISKLIST_BINARY:-$build/brisklist}"
if [ ! -x "$bin" ]; then
  echo "missing $bin: run make first" >&2
  exit 1
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
out="$tmp/figures.txt"
: >"$out"
NATIVE_BENCH_OUT="$out" BRISKLIST_BINARY="$bin" DESKTOP_VITEST_CONFIG=bench/large_backup.vitest.config.ts \
  bash tests/desktop/run.sh >"$tmp/driver.log" 2>&1 || { cat "$out" "$tmp/driver.log" >&2; exit 1; }
cat "$out"

if [ ! -f dist/index.html ]; then
  echo "missing dist/index.html: run make first" >&2
  exit 1
fi
browser_out="$tmp/browser.txt"
: >"$browser_out"
LARGE_BACKUP_OUT="$browser_out" npx vitest run --config bench/large_backup_browser.vitest.config.ts >"$tmp/browser.log" 2>&1 ||
  { cat "$browser_out" "$tmp/browser.log" >&2; exit 1; }
cat "$browser_out"

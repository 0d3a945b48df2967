#!/usr/bin/env bash
# The desktop program: executable size, cold start to the main page's store being
# ready (empty and 10,000-task databases), the bridge's round trip, the global
# shortcut to the end of the quick panel's opening slide, a 10,000-row select
# through the bridge against the SQL facility's own time for it, PSS of the process tree
# with both windows beside the bare WebKitGTK program's (tests/desktop/memory.bench-driver.ts),
# the CPU it spends at rest beside a bare WebKitGTK page (tests/desktop/idle.bench-driver.ts),
# the interactions with 10,000 tasks against 100 (tests/desktop/interaction.bench-driver.ts),
# and what a hostile page's requests cost: the main loop's answer to a ping, the memory, the
# time to quit (tests/desktop/hostile.bench-driver.ts).
set -euo pipefail
cd "$(dirname "$0")/.."
build="${BUILD_DIR:-build}"
bin="${BRISKLIST_BINARY:-$build/brisklist}"
if [ ! -x "$bin" ]; then
  echo "missing $bin: run make first" >&2
  exit 1
fi
printf 'executable size:                             %s KiB\n' "$(( $(stat -c %s "$bin") / 1024 ))"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
out="$tmp/figures.txt"
: >"$out"
NATIVE_BENCH_OUT="$out" BRISKLIST_BINARY="$bin" DESKTOP_VITEST_CONFIG=tests/desktop/bench.vitest.config.ts \
  bash tests/desktop/run.sh >"$tmp/driver.log" 2>&1 || { cat "$tmp/driver.log" >&2; exit 1; }
cat "$out"

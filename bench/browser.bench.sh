#!/usr/bin/env bash
# The pages in a plain browser (Debian's chromium): start to the first card with
# 10,000 open tasks against the empty start, and the answer time of typing in quick
# add, completing a task, opening the context menu and scrolling a screen with
# 10,000 tasks (medians).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ ! -f dist/index.html ]; then
  echo "missing dist/index.html: run make first" >&2
  exit 1
fi
out=$(mktemp)
log=$(mktemp)
trap 'rm -f "$out" "$log"' EXIT
BROWSER_BENCH_OUT="$out" npx vitest run --config bench/browser.vitest.config.ts >"$log" 2>&1 || { cat "$log" >&2; exit 1; }
cat "$out"

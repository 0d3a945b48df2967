#!/usr/bin/env bash
# Task store: view model and count time, and a full reload, over 10,000 tasks
# (medians; the reload on the browser backend's engine, sql.js, in node).
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(mktemp)
trap 'rm -f "$out"' EXIT
STORE_BENCH_OUT="$out" npx vitest run --config bench/store.vitest.config.ts >/dev/null
cat "$out"

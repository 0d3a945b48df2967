#!/usr/bin/env bash
# Runs every suite, keeps going after a failure, and fails if any suite failed.
# Each suite sizes its workers to the cores this process may use (its CPU affinity:
# `taskset -c 0,1 make test` runs as a two-core machine would) and ends with its
# slowest tests; the summary gives each suite's time.
set -uo pipefail
cd "$(dirname "$0")/.."

failed=()
times=()
ran=0
suite() {
  local name=$1; shift
  ran=$((ran + 1))
  echo "=== $name"
  local started=$SECONDS
  if ! "$@"; then failed+=("$name"); fi
  times+=("$(printf '%5d s  %s' $((SECONDS - started)) "$name")")
}

# ctest with the slowest ten of its tests after its own summary.
native_tests() {
  local log status
  log=$(mktemp)
  (cd build && ctest --output-on-failure -j "$(nproc)") | tee "$log"
  status=${PIPESTATUS[0]}
  echo
  echo "Slowest 10 tests:"
  sed -nE 's/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: ([^ ]+) .* ([0-9.]+) sec$/\2 \1/p' "$log" | sort -rn | head -10 |
    awk '{ printf "%7.1f s  %s\n", $1, $2 }'
  rm -f "$log"
  return "$status"
}

suite "lint" bash scripts/lint.sh
suite "page unit tests" npx vitest run --config vitest.config.ts
suite "native tests" native_tests
suite "webdav tests" npx vitest run --config tests/webdav/vitest.config.ts
suite "browser tests" npx vitest run --config tests/e2e/vitest.config.ts
if [ -x tests/desktop/run.sh ]; then
  suite "desktop tests" bash tests/desktop/run.sh
fi

echo "suite times:"
printf '%s\n' "${times[@]}"
passed=$((ran - ${#failed[@]}))
echo "suites: ${passed} passed, ${#failed[@]} failed"
if [ ${#failed[@]} -gt 0 ]; then
  echo "FAILED suites: ${failed[*]}"
  exit 1
fi

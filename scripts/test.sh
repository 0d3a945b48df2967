#!/usr/bin/env bash
# Runs every suite, keeps going after a failure, and fails if any suite failed.
set -uo pipefail
cd "$(dirname "$0")/.."

failed=()
ran=0
suite() {
  local name=$1; shift
  ran=$((ran + 1))
  echo "=== $name"
  if ! "$@"; then failed+=("$name"); fi
}

suite "lint" bash scripts/lint.sh
suite "page unit tests" npx vitest run --config vitest.config.ts
suite "native tests" bash -c 'cd build && ctest --output-on-failure -j "$(nproc)"'
suite "webdav tests" npx vitest run --config tests/webdav/vitest.config.ts
suite "browser tests" npx vitest run --config tests/e2e/vitest.config.ts
if [ -x tests/desktop/run.sh ]; then
  suite "desktop tests" bash tests/desktop/run.sh
fi

passed=$((ran - ${#failed[@]}))
echo "suites: ${passed} passed, ${#failed[@]} failed"
if [ ${#failed[@]} -gt 0 ]; then
  echo "FAILED suites: ${failed[*]}"
  exit 1
fi

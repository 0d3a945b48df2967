#!/usr/bin/env bash
# Formatter and linter checks; `make test` runs this before the suites.
# Runs every check, reports each one, and fails if any of them failed.
# `npm run format` rewrites the page sources in place; `npm run lint` runs this script.
set -uo pipefail
cd "$(dirname "$0")/.."

failed=()
check() {
  local name=$1; shift
  echo "--- $name"
  if ! "$@"; then failed+=("$name"); fi
}

# Pages, page tests and test harnesses (TypeScript).
check "prettier" npx prettier --check --log-level warn .
check "eslint" npx eslint --max-warnings 0 --cache --cache-location node_modules/.cache/eslint/ .
check "typecheck" npx tsc -p tsconfig.json --noEmit

# Native sources (C++), in the style of .clang-format. To fix what it reports:
#   find src tests/native \( -name '*.cpp' -o -name '*.h' \) -exec clang-format -i {} +
check "clang-format" bash -c "find src tests/native \\( -name '*.cpp' -o -name '*.h' \\) -print0 |
  xargs -0 clang-format --dry-run --Werror"

if [ ${#failed[@]} -gt 0 ]; then
  echo "lint FAILED: ${failed[*]}"
  exit 1
fi
echo "lint: clean"

#!/usr/bin/env bash
# Runs every suite, keeps going after a failure, and fails if any suite failed.
# Each suite sizes its workers to the cores this process may use (its CPU affinity:
# `taskset -c 0,1 make test` runs as a two-core machine would) and ends with its
# slowest tests; the summary gives each suite's time. A CI log is often read from its
# end only, so the summary repeats, last of all, what failed in each failed suite and
# which tests passed only when run again.
set -uo pipefail
cd "$(dirname "$0")/.."

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

failed=()
times=()
ran=0
suite() {
  local name=$1; shift
  ran=$((ran + 1))
  echo "=== $name"
  local started=$SECONDS
  "$@" 2>&1 | tee "$logs/$ran.log"
  if [ "${PIPESTATUS[0]}" -ne 0 ]; then failed+=("$ran:$name"); fi
  names[$ran]=$name
  times+=("$(printf '%5d s  %s' $((SECONDS - started)) "$name")")
}

# The closing account of one suite's log: the reporter's failure blocks for the vitest
# suites, ctest's list of failed tests, else the log's last lines.
account() {
  local log=$1
  if grep -qE '^(Failed|Passed only when run again) \(' "$log"; then
    awk '/^(Failed|Passed only when run again) \(/ { p = 1 } p' "$log" | tail -80
  elif grep -q 'The following tests FAILED' "$log"; then
    sed -n '/The following tests FAILED/,$p' "$log" | head -40
  else
    tail -20 "$log"
  fi
}
names=()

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

# Retried passes in suites that passed are worth a line too: a race that a retry hid.
for i in $(seq 1 "$ran"); do
  if grep -q '^Passed only when run again (' "$logs/$i.log" && [[ " ${failed[*]} " != *" $i:"* ]]; then
    echo
    echo "=== ${names[$i]}: passed, some only when run again"
    awk '/^Passed only when run again \(/ { p = 1 } /^Failed \(/ { p = 0 } p' "$logs/$i.log"
  fi
done
for entry in "${failed[@]}"; do
  echo
  echo "=== ${entry#*:}: what failed"
  account "$logs/${entry%%:*}.log"
done
echo
echo "suite times:"
printf '%s\n' "${times[@]}"
passed=$((ran - ${#failed[@]}))
echo "suites: ${passed} passed, ${#failed[@]} failed"
if [ ${#failed[@]} -gt 0 ]; then
  printf -v list '%s, ' "${failed[@]#*:}"
  echo "FAILED suites: ${list%, }"
  exit 1
fi

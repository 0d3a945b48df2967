#!/usr/bin/env bash
# Benchmarks: each suite prints its own figures.
set -euo pipefail
cd "$(dirname "$0")/.."
for b in bench/*.bench.sh; do
  [ -e "$b" ] || continue
  echo "=== $b"
  bash "$b"
done

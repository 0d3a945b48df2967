#!/usr/bin/env bash
# Starts the desktop program; without a display it falls back to serving the pages.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -x build/brisklist ] && [ -n "${DISPLAY:-}" ]; then
  exec build/brisklist
fi
echo "没有可用的桌面显示：在 http://127.0.0.1:4173/ 提供页面（浏览器模式）"
exec npx vite preview --config vite.config.ts --host 127.0.0.1 --port 4173 --strictPort

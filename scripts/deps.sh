#!/usr/bin/env bash
# Installs what building, running and testing need on Debian 12, only where missing.
set -euo pipefail
cd "$(dirname "$0")/.."

APT_PACKAGES=(
  build-essential cmake pkg-config clang-format
  libwebkit2gtk-4.1-dev libgtk-3-dev libayatana-appindicator3-dev libnotify-dev
  libsecret-1-dev libsqlite3-dev libcurl4-openssl-dev libbrotli-dev nlohmann-json3-dev
  libsodium-dev libgtest-dev
  nodejs npm
  chromium webkit2gtk-driver xvfb xauth dbus dbus-x11 at-spi2-core xdotool x11-utils xcompmgr
  notification-daemon gnome-keyring libsecret-tools
  fonts-noto-cjk
  sqlite3 openssl ca-certificates brotli python3 python3-dbus minisign
  apache2 rclone curl
  openbox xfwm4 x11-utils
)

# One query for all packages: asking dpkg once per package costs seconds on every make.
declare -A installed=()
while read -r name state; do
  [ "$state" = "installed" ] && installed["${name%%:*}"]=1
done < <(dpkg-query -W -f='${Package} ${db:Status-Status}\n' "${APT_PACKAGES[@]}" 2>/dev/null || true)

missing=()
for p in "${APT_PACKAGES[@]}"; do
  # Node may come from elsewhere than Debian; only ask apt when the tool itself is absent.
  case "$p" in
    nodejs) command -v node >/dev/null && continue ;;
    npm) command -v npm >/dev/null && continue ;;
  esac
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Reinstall node modules when the lock file changed since the last install.
if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund
fi

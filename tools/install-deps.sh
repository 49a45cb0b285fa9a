#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the program and the tests need; skips what is there.
set -euo pipefail
pkgs=(build-essential cmake ninja-build pkg-config libsqlite3-dev sqlite3 nlohmann-json3-dev libbrotli-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libxtst-dev libcurl4-openssl-dev libsodium-dev minisign openssl ca-certificates
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth dbus dbus-x11 openbox trayer xdotool x11-utils imagemagick python3 clang-format clang-16 black
  libclang-rt-16-dev tzdata
  chromium fonts-wqy-microhei fonts-noto-color-emoji)
# Node for the browser tests: the machine's own when there is one, else Debian's.
command -v node >/dev/null 2>&1 || pkgs+=(nodejs)
command -v npm >/dev/null 2>&1 || pkgs+=(npm)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The browser tests' npm packages, exactly as locked.
bash "$(dirname "$0")/../tests/web/install.sh"

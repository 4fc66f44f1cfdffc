#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need.
# Quick when everything is already there.
set -euo pipefail

# Packages need root rights: asked for through sudo only when something is missing.
as_root() {
  if ((EUID == 0)); then "$@"; else sudo "$@"; fi
}

packages=(
  build-essential cmake ninja-build pkg-config
  nlohmann-json3-dev libssl-dev libcurl4-openssl-dev libsecret-1-dev libnotify-dev
  libgtk-3-dev libcpp-httplib-dev
  libgtest-dev libgmock-dev libbenchmark-dev rapidjson-dev
  ca-certificates openssl xxd
  dbus gnome-keyring libsecret-tools python3 python3-cryptography
  libwebkit2gtk-4.1-dev libayatana-appindicator3-dev libbrotli-dev libarchive-dev
  xvfb xauth webkit2gtk-driver xdotool chromium minisign
  appstream desktop-file-utils xdg-utils
  clang-16 libclang-rt-16-dev
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    "${missing[@]}"
fi

# The web interface needs Node.js 20.19 or newer (Vite 8); Debian 12's own is older, so a
# machine without node gets Debian's and the build says what is missing.
if ! command -v npm >/dev/null 2>&1; then
  export DEBIAN_FRONTEND=noninteractive
  as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    nodejs npm
fi

# Vite 8 installs with npm 11; a machine whose npm stayed older gets it once.
if (( $(npm --version | cut -d. -f1) < 11 )); then
  as_root npm install -g npm@11 --no-audit --no-fund --loglevel=error
fi

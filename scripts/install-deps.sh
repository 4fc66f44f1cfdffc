#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need, after checking that the
# Node.js on this machine can build the web interface. Quick when everything is already there:
# one dpkg-query call for the whole list.
set -euo pipefail
if [[ ${1:-} == -h || ${1:-} == --help ]]; then # the comment block above, as usage
  awk 'NR == 1 { next } /^#/ { sub(/^# ?/, ""); print; next } { exit }' "$0"
  exit 0
fi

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

# The web interface's build tools (Vite 8, Rolldown, jsdom) run on Node.js 20.19 or newer on the
# 20 line, 22.13 or newer on the 22 line, and 24 or newer. Debian 12's own Node.js is 18, so a
# machine without a suitable one must get it from elsewhere; installing one that cannot build
# only moves the failure later.
node_can_build() { # version as "major.minor"
  local major=${1%%.*} minor=${1#*.}
  ((major == 20 && minor >= 19)) || ((major == 22 && minor >= 13)) || ((major >= 24))
}
node_version() { "$1" --version 2>/dev/null | sed -n 's/^v\([0-9]*\.[0-9]*\).*/\1/p'; }
apt_nodejs_version() {
  apt-cache policy nodejs 2>/dev/null | sed -n 's/^ *Candidate: *\([0-9]*:\)\{0,1\}\([0-9]*\.[0-9]*\).*/\2/p'
}
# One sentence: what is missing, what to install and how.
node_advice() {
  echo "Halvorine's web interface needs Node.js 20.19 or newer (22.13 or newer on the 22 line)" \
    "with npm, and this machine has $1: install Node.js 22 from NodeSource's Debian packages or" \
    "the official Node.js binaries, check that \`node --version\` prints it, and run this again." >&2
}

# A stamp records the last check that found everything; while the package database is older than
# it, the list is the same and the node program is the same file, not changed since, there is
# nothing to ask dpkg or node.
# (Checked without starting other programs: this runs before every start through run.sh.)
scripts_dir=.
[[ $0 != */* ]] || scripts_dir=${0%/*}
stamp="$scripts_dir/../.cache/installed-packages"
node_path=""
if hash node 2>/dev/null; then node_path=${BASH_CMDS[node]}; fi
checked_list="${packages[*]} npm@11 node:$node_path"
stamped=""
[[ ! -f $stamp ]] || IFS= read -r stamped <"$stamp" || true
if [[ -n $node_path && $stamp -nt /var/lib/dpkg/status && $stamp -nt $node_path &&
  $stamped == "$checked_list" ]] && hash npm 2>/dev/null; then
  exit 0
fi

found_node=$(node_version node)
if [[ -z $found_node ]]; then
  # Only a packaged Node.js that can build is worth installing (NodeSource's comes with npm).
  as_root apt-get update -qq
  candidate=$(apt_nodejs_version)
  if [[ -n $candidate ]] && node_can_build "$candidate"; then
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends nodejs
    found_node=$(node_version node)
  fi
fi
if [[ -z $found_node ]] || ! node_can_build "$found_node"; then
  if [[ -n $found_node ]]; then node_advice "Node.js $found_node"; else node_advice "none"; fi
  exit 1
fi

declare -A installed=()
while read -r name status; do
  [[ $status == installed ]] && installed[$name]=1
done < <(dpkg-query -W -f='${Package} ${db:Status-Status}\n' "${packages[@]}" 2>/dev/null || true)

missing=()
for package in "${packages[@]}"; do
  [[ -n ${installed[$package]:-} ]] || missing+=("$package")
done
if ! command -v npm >/dev/null 2>&1; then
  # Node.js from the official binaries or NodeSource brings its own npm; Debian's npm package
  # goes with Debian's Node.js only.
  node_advice "Node.js $found_node without npm"
  exit 1
fi

if ((${#missing[@]})); then
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    "${missing[@]}"
fi

# The lock file is written by npm 11 and installs with it; npm 11 runs on every Node.js accepted
# above (it needs 20.17 or newer, 22.9 or newer on the 22 line).
# Read from npm's own package.json: `npm --version` takes seconds.
npm_version() {
  local manifest
  manifest="$(dirname "$(realpath "$(command -v npm)")")/../package.json"
  if [[ -f $manifest ]]; then
    sed -n 's/^  "version": "\([0-9.]*\).*/\1/p' "$manifest" | head -n 1
  else
    npm --version
  fi
}
if (($(npm_version | cut -d. -f1) < 11)); then
  # Its download stays in the clone's cache, as the interface's packages do, not in ~/.npm.
  as_root npm install -g npm@11 --no-audit --no-fund --loglevel=error --update-notifier=false \
    --cache "$scripts_dir/../.cache/npm"
fi

mkdir -p "$(dirname "$stamp")"
echo "$checked_list" >"$stamp"

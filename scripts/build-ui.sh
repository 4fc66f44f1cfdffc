#!/usr/bin/env bash
# Builds the web interface into ui/dist: installs its packages from the lock file when they are
# missing or older than the lock file, then runs the production build.
set -euo pipefail
cd "$(dirname "$0")/../ui"

installed=node_modules/.package-lock.json
if [[ ! -f $installed || package-lock.json -nt $installed ]]; then
  npm ci --no-audit --no-fund --loglevel=error
fi
npm run build --silent

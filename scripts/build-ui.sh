#!/usr/bin/env bash
# Builds the web interface into ui/dist: installs its packages from the lock file when they are
# missing or older than the lock file, then runs the production build. npm's cache lives in the
# clone (.cache/npm), as in the test command, unless npm_config_cache names another.
set -euo pipefail
if [[ ${1:-} == -h || ${1:-} == --help ]]; then # the comment block above, as usage
  awk 'NR == 1 { next } /^#/ { sub(/^# ?/, ""); print; next } { exit }' "$0"
  exit 0
fi
cd "$(dirname "$0")/../ui"

export npm_config_cache=${npm_config_cache:-$(cd .. && pwd)/.cache/npm}
export npm_config_update_notifier=false

installed=node_modules/.package-lock.json
if [[ ! -f $installed || package-lock.json -nt $installed ]]; then
  npm ci --no-audit --no-fund --loglevel=error
fi
npm run build --silent

#!/usr/bin/env bash
# Installs what is needed, builds Halvorine, installs it for the current user (menu entry and
# icons included, in ${XDG_DATA_HOME:-~/.local/share}/halvorine, where it can update itself) and
# starts the installed program. Packages are installed with root rights (through sudo when not
# root); the program runs as the user who started this. When the installed copy already holds
# the current build, nothing is reinstalled.
#
#   scripts/run.sh [PROGRAM ARGUMENTS...]
#
# The build's output goes to build/install-build.log; it is shown when the build fails.
set -euo pipefail
scripts_dir=.
[[ $0 != */* ]] || scripts_dir=${0%/*}
# shellcheck source=scripts/install-places.sh
source "$scripts_dir/install-places.sh"
case ${1:-} in
  -h | --help) print_usage "$0"; exit 0 ;;
esac
require_home run.sh
cd "$scripts_dir/.."

settle_xdg_folders
tree="$data_home/halvorine"
# Both run in subshells of this shell rather than as new programs: with everything built and
# installed, each start then costs a few hundredths of a second beyond the program's own.
(set -- && BASH_ARGV0=scripts/install-deps.sh && source scripts/install-deps.sh)
(BASH_ARGV0=scripts/install.sh && source scripts/install.sh --user --prefix "$tree") >/dev/null
exec "$tree/bin/halvorine" "$@"

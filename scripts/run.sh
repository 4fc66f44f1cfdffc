#!/usr/bin/env bash
# Installs what is needed, builds Halvorine, installs it for the current user (menu entry and
# icons included, in ${XDG_DATA_HOME:-~/.local/share}/halvorine, where it can update itself) and
# starts the installed program. Packages are installed with root rights (through sudo when not
# root); the program runs as the user who started this.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
tree="${XDG_DATA_HOME:-$HOME/.local/share}/halvorine"
bash scripts/install.sh --user --prefix "$tree"
exec "$tree/bin/halvorine" "$@"

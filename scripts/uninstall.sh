#!/usr/bin/env bash
# Removes an installed Halvorine: its menu entry, icons and login entry, then its install tree.
# The user's data (settings, conversations, jobs and their key in the keyring) stays unless
# --purge is given.
#
#   scripts/uninstall.sh [--user | --system] [--prefix DIR] [--purge]
#
#   --user     the current user's install (the default when not root)
#   --system   the install for everyone in /opt/halvorine (the default for root)
#   --prefix   the install tree, when it was installed elsewhere
#   --purge    also delete the current user's Halvorine data folder and keyring items
set -euo pipefail

mode=""
prefix=""
purge=false
while (($#)); do
  case $1 in
    --user) mode=user ;;
    --system) mode=system ;;
    --prefix) prefix=${2:?--prefix needs a folder}; shift ;;
    --purge) purge=true ;;
    -h | --help) sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "uninstall.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
source "$(dirname "$0")/install-places.sh"
settle_install_places uninstall.sh

# Only a folder that carries Halvorine's marker is removed: it names the identifier, which the
# entries, the icons and the data folder are named after.
marker="$prefix/share/halvorine/install-tree"
if [[ ! -f $marker ]]; then
  echo "uninstall.sh: no Halvorine install tree in $prefix" >&2
  exit 1
fi
identifier=$(head -n 1 "$marker")
if [[ ! $identifier =~ ^[A-Za-z0-9_.-]+$ ]]; then
  echo "uninstall.sh: $marker does not name an application" >&2
  exit 1
fi

rm -f "$shared/applications/$identifier.desktop"
update-desktop-database -q "$shared/applications" 2>/dev/null || true
rm -f "$shared"/icons/hicolor/*/apps/"$identifier.png"
xdg-icon-resource forceupdate --mode "$mode" || true
# The login entry the README describes starts the program that is going away.
rm -f "${XDG_CONFIG_HOME:-$HOME/.config}/autostart/$identifier.desktop"

# Updates leave their work beside the tree; remove those too.
parent=$(dirname "$prefix")
name=$(basename "$prefix")
rm -rf -- "$prefix" "$parent/.$name.update-download" "$parent/.$name.update-staging" \
  "$parent/.$name.update-previous"
echo "Halvorine is removed from $prefix"

if $purge; then
  data="${XDG_DATA_HOME:-$HOME/.local/share}/$identifier"
  rm -rf -- "$data"
  if command -v secret-tool >/dev/null 2>&1; then
    for account in local-store-key relay-link; do
      secret-tool clear service "$identifier" account "$account" 2>/dev/null || true
    done
  fi
  echo "Its data in $data and its keyring items are deleted"
else
  echo "Your data stays in ${XDG_DATA_HOME:-$HOME/.local/share}/$identifier (--purge deletes it)"
fi

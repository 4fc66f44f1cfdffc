#!/usr/bin/env bash
# Removes an installed Halvorine: its menu entry, icons and login entry, then the files its install
# tree's list names. Anything else in the tree stays and is named. The user's data (settings,
# conversations, jobs and their key in the keyring) stays unless --purge is given; --purge works
# with or without an install tree, so it can also follow an earlier uninstall.
#
#   scripts/uninstall.sh [--user | --system] [--prefix DIR] [--purge]
#
#   --user     the current user's install (the default when not root)
#   --system   the install for everyone in /opt/halvorine (the default for root)
#   --prefix   the install tree, when it was installed elsewhere
#   --purge    also delete the current user's Halvorine data folder and keyring items
set -euo pipefail
# shellcheck source=scripts/install-places.sh
source "$(dirname "$0")/install-places.sh"
source_dir=$(cd "$(dirname "$0")/.." && pwd)

mode=""
prefix=""
purge=false
while (($#)); do
  case $1 in
    --user) mode=user ;;
    --system) mode=system ;;
    --prefix) prefix=${2:?--prefix needs a folder}; shift ;;
    --purge) purge=true ;;
    -h | --help) print_usage "$0"; exit 0 ;;
    *) echo "uninstall.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
settle_install_places uninstall.sh

refuse() {
  echo "uninstall.sh: $*; nothing was removed" >&2
  exit 1
}

if is_shared_folder "$prefix"; then
  if [[ -f $prefix/share/halvorine/install-tree && ! -L $prefix/share/halvorine/install-tree ]]; then
    echo "uninstall.sh: $prefix is a shared folder, never an install tree; nothing was removed." \
      "The files an install put there are listed in $prefix/share/halvorine/install-tree, one" \
      "per line after the first, relative to $prefix: delete those by hand, then the list." >&2
    exit 1
  fi
  refuse "$prefix is a shared folder, never an install tree"
fi

# Reads TREE's marker into `tree_identifier` and `tree_entries`; fails with the reason in
# `tree_problem`. The marker is a regular file (a link could lend this folder another tree's
# marker) whose first line is an identifier, followed by paths relative to the tree.
read_tree_list() { # TREE
  local marker="$1/share/halvorine/install-tree" line
  tree_identifier=""
  tree_entries=()
  tree_problem=""
  if [[ -L $marker || -L $1/share || -L $1/share/halvorine ]]; then
    tree_problem="its marker $marker is reached through a symbolic link"
    return 1
  fi
  if [[ ! -f $marker ]]; then
    tree_problem="there is no Halvorine install tree in $1"
    return 1
  fi
  tree_identifier=$(head -n 1 -- "$marker")
  if ! is_identifier "$tree_identifier"; then
    tree_problem="$marker does not name an application"
    return 1
  fi
  while IFS= read -r line; do
    if [[ -z $line || $line == /* || /$line/ == */../* ]]; then
      tree_problem="$marker lists '$line', which is not a path inside the tree"
      return 1
    fi
    tree_entries+=("$line")
  done < <(tail -n +2 -- "$marker")
  # A marker from before the list was kept names only the identifier: its installs laid out these.
  if ((${#tree_entries[@]} == 0)); then
    tree_entries=(bin/halvorine "share/applications/$tree_identifier.desktop"
      "share/metainfo/$tree_identifier.metainfo.xml")
    local size
    for size in 16 24 32 48 64 128 256 512; do
      tree_entries+=("share/icons/hicolor/${size}x$size/apps/$tree_identifier.png")
    done
  fi
}

# Whether every folder from TREE down to ENTRY's folder is a real folder, not a link that would
# lead the removal out of the tree.
inside_tree() { # TREE ENTRY
  local path=$1 part
  local -a parts
  IFS=/ read -ra parts <<<"${2%/*}"
  [[ $2 == */* ]] || return 0
  for part in "${parts[@]}"; do
    path+=/$part
    [[ -d $path && ! -L $path ]] || return 1
  done
}

# Removes the entries TREE's list names, then the folders leading to them that are left empty
# (deepest first), then the marker and the tree itself when empty. What stays is added to `kept`.
remove_listed() { # TREE
  local tree=$1 entry folder
  local -A folders=()
  for entry in "${tree_entries[@]}"; do
    inside_tree "$tree" "$entry" || continue
    if [[ -L $tree/$entry || -f $tree/$entry ]]; then
      rm -f -- "${tree:?}/$entry"
    fi
    folder=$entry
    while [[ $folder == */* ]]; do
      folder=${folder%/*}
      folders[$folder]=1
    done
  done
  folders[share/halvorine]=1
  folders[share]=1
  while IFS= read -r folder; do
    if [[ -n $folder ]]; then rmdir -- "$tree/$folder" 2>/dev/null || true; fi
  done < <(printf '%s\n' "${!folders[@]}" | LC_ALL=C sort -r)
  rm -f -- "$tree/share/halvorine/install-tree"
  rmdir -- "$tree/share/halvorine" "$tree/share" "$tree" 2>/dev/null || true
  if [[ -e $tree ]]; then
    while IFS= read -r -d '' entry; do
      kept+=("$entry")
    done < <(find "$tree" -mindepth 1 \( ! -type d -o -empty \) -print0 | LC_ALL=C sort -z)
  fi
}

kept=()
identifier=""
if read_tree_list "$prefix"; then
  identifier=$tree_identifier
  rm -f -- "$shared/applications/$identifier.desktop"
  update-desktop-database -q "$shared/applications" >/dev/null 2>&1 || true
  rm -f -- "$shared"/icons/hicolor/*/apps/"$identifier.png"
  # The folders an install made go too once nothing else is in them: the icon folders, and the
  # menu folder when no entry is left for its MIME cache to describe.
  if [[ $mode == user ]]; then
    if [[ -d $shared/applications && $(ls -A -- "$shared/applications") == mimeinfo.cache ]]; then
      rm -f -- "$shared/applications/mimeinfo.cache"
    fi
    rmdir -- "$shared"/icons/hicolor/*/apps "$shared"/icons/hicolor/* "$shared/icons/hicolor" \
      "$shared/icons" "$shared/applications" 2>/dev/null || true
  fi
  if [[ -d $shared/icons/hicolor ]]; then
    XDG_DATA_HOME=$data_home xdg-icon-resource forceupdate --mode "$mode" >/dev/null 2>&1 || true
  fi
  # The login entry the README describes starts the program that is going away.
  rm -f -- "$config_home/autostart/$identifier.desktop"

  remove_listed "$prefix"

  # Updates leave their work beside the tree: the download, and trees of this program (a staged
  # one, or the one an update replaced), removed by their own lists.
  parent=$(dirname -- "$prefix")
  name=$(basename -- "$prefix")
  download="$parent/.$name.update-download"
  if [[ -f $download && ! -L $download ]]; then
    rm -f -- "$download"
  fi
  for leftover in "$parent/.$name.update-staging" "$parent/.$name.update-previous"; do
    if [[ -d $leftover && ! -L $leftover ]] && read_tree_list "$leftover" &&
      [[ $tree_identifier == "$identifier" ]]; then
      remove_listed "$leftover"
    elif [[ -e $leftover || -L $leftover ]]; then
      kept+=("$leftover")
    fi
  done
  echo "Halvorine is removed from $prefix"
  if ((${#kept[@]})); then
    shown=("${kept[@]:0:10}")
    more=$((${#kept[@]} - ${#shown[@]}))
    list=$(printf '%s, ' "${shown[@]}")
    list=${list%, }
    ((more == 0)) || list+=" and $more more"
    echo "left in place: $list (not installed by Halvorine)"
  fi
elif [[ -e $prefix/share/halvorine/install-tree || -L $prefix/share/halvorine/install-tree ]] ||
  ! $purge; then
  # Root looks for the install for everyone, while run.sh installs for the user who runs it.
  if [[ $mode == system && -f $data_home/halvorine/share/halvorine/install-tree ]]; then
    tree_problem+=" (your own install, in $data_home/halvorine, is removed with --user)"
  fi
  refuse "$tree_problem"
else
  # Purging after an uninstall: the identifier is the one this clone builds.
  identifier=$(sed -n 's/^HALVORINE_IDENTIFIER:STRING=//p' "$source_dir/build/CMakeCache.txt" \
    2>/dev/null || true)
  if ! is_identifier "$identifier"; then
    identifier=$(sed -n 's/^set(HALVORINE_IDENTIFIER "\([^"]*\)".*/\1/p' "$source_dir/CMakeLists.txt")
  fi
  if ! is_identifier "$identifier"; then
    refuse "cannot tell which application's data to delete"
  fi
  echo "Halvorine is not installed in $prefix (already removed); deleting its data only"
  if [[ $mode == system && -f $data_home/halvorine/share/halvorine/install-tree ]]; then
    echo "Your own install, in $data_home/halvorine, stays: uninstall.sh --user removes it"
  fi
fi

data="$data_home/$identifier"
if ! $purge; then
  if [[ -e $data || -L $data ]]; then echo "Your data stays in $data (--purge deletes it)"; fi
  exit 0
fi

failures=()
had_data=false
[[ ! -e $data && ! -L $data ]] || had_data=true
if [[ -e $data || -L $data ]]; then
  if ! error=$(rm -rf -- "$data" 2>&1) || [[ -e $data || -L $data ]]; then
    failures+=("the data folder $data (${error:-some files stay})")
  fi
fi
# Without a runtime folder (XDG_RUNTIME_DIR), the program draws its tray icon into the cache folder.
cache_home=$HOME/.cache
[[ ${XDG_CACHE_HOME:-} != /* ]] || cache_home=$XDG_CACHE_HOME
tray_icon="$cache_home/halvorine/tray.png"
if [[ -f $tray_icon && ! -L $tray_icon ]]; then
  if ! error=$(rm -f -- "$tray_icon" 2>&1); then
    failures+=("the tray icon $tray_icon ($error)")
  fi
  rmdir -- "${tray_icon%/*}" 2>/dev/null || true
fi
if command -v secret-tool >/dev/null 2>&1; then
  for account in local-store-key relay-link; do
    # clear fails without a word when there is no such item: then a lookup finds none either.
    if ! error=$(secret-tool clear service "$identifier" account "$account" 2>&1) &&
      ! { [[ -z $error ]] &&
        ! error=$(secret-tool lookup service "$identifier" account "$account" 2>&1 >/dev/null) &&
        [[ -z $error ]]; }; then
      failures+=("the keyring item service $identifier account $account (${error:-it is still in the keyring})")
    fi
  done
else
  failures+=("the keyring items of service $identifier (secret-tool is missing; install libsecret-tools)")
fi
if ((${#failures[@]})); then
  if [[ -e $data || -L $data ]]; then
    echo "Its data in $data was not deleted" >&2
  else
    echo "Its data in $data is deleted" >&2
  fi
  for failure in "${failures[@]}"; do
    echo "uninstall.sh: could not delete $failure" >&2
  done
  exit 1
fi
if $had_data; then
  echo "Its data in $data and its keyring items are deleted"
else
  echo "Its keyring items are deleted (there was no data in $data)"
fi

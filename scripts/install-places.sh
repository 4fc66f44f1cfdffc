# shellcheck shell=bash disable=SC2034  # the variables it sets are for the scripts that source it
# Where an install goes, shared by install.sh, uninstall.sh, make-release.sh and run.sh, which
# source it before they read their options.
#
# `settle_install_places SCRIPT` stops SCRIPT when HOME names no folder, sets `data_home` and
# `config_home` (settle_xdg_folders), sets `mode` (user or system, by who runs it)
# when it is empty, refuses a system install without root rights, fills `prefix` when it is empty
# and resolves it, and sets `shared`, the XDG data folder that takes the menu entry and the icons.
# `is_shared_folder DIR` tells whether DIR is one of the folders that never become a tree.

# Everything per-user lives below HOME: without it, a "user" install would land in /.local/share.
require_home() { # SCRIPT
  if [[ ${HOME:-} != /* ]]; then
    echo "$1: HOME does not name your home folder (it is unset, empty or relative); set it and run this again" >&2
    exit 1
  fi
}

# Sets `data_home` and `config_home`. A relative or empty XDG variable counts as unset, as the XDG
# rules say and as the program reads them.
settle_xdg_folders() {
  data_home=$HOME/.local/share
  [[ ${XDG_DATA_HOME:-} != /* ]] || data_home=$XDG_DATA_HOME
  config_home=$HOME/.config
  [[ ${XDG_CONFIG_HOME:-} != /* ]] || config_home=$XDG_CONFIG_HOME
}

settle_install_places() {
  local script=$1
  require_home "$script"
  settle_xdg_folders
  if [[ -z $mode ]]; then
    if ((EUID == 0)); then mode=system; else mode=user; fi
  fi
  if [[ $mode == system && $EUID -ne 0 ]]; then
    echo "$script: --system needs root rights: sudo bash scripts/$script --system" >&2
    exit 1
  fi
  if [[ -z $prefix ]]; then
    if [[ $mode == system ]]; then
      prefix=/opt/halvorine
    else
      prefix="$data_home/halvorine"
    fi
  fi
  resolve_path prefix "$prefix"
  if [[ $mode == system ]]; then
    shared=/usr/local/share
  else
    shared=$data_home
  fi
}

# Sets the variable NAME to PATH made absolute, without `.`, `..` or links. A path that is already
# so is taken as it is, without starting realpath: run.sh passes through here on every start.
resolve_path() { # NAME PATH
  local -n resolved=$1
  local path=${2%/} part walked=""
  local -a parts
  if [[ $path == /* && $path != *//* && /$path/ != */./* && /$path/ != */../* ]]; then
    IFS=/ read -ra parts <<<"${path#/}"
    for part in "${parts[@]}"; do
      walked+=/$part
      [[ ! -L $walked ]] || break
    done
    if [[ $walked == "$path" && ! -L $walked ]]; then
      resolved=$path
      return
    fi
  fi
  resolved=$(realpath -m -- "$2")
}

# Folders that hold other programs' files: an update replaces its tree whole and an uninstall
# empties it, so none of these is ever a tree. The program's updater refuses the same list.
shared_folders() {
  shared_list=(/ /usr /usr/local /opt /home "$HOME" "$HOME/.local" "$data_home")
}

# Compared as files (device and inode), so that another path to the same folder (a link, a second
# mount of the home) is caught too; and as resolved text, for folders not made yet.
is_shared_folder() { # DIR
  local -a shared_list
  shared_folders
  local -a resolved identities
  local IFS=$'\n'
  mapfile -t resolved < <(realpath -m -- "$1" "${shared_list[@]}")
  [[ $'\n'"${resolved[*]:1}"$'\n' != *$'\n'"${resolved[0]}"$'\n'* ]] || return 0
  [[ -e $1 ]] || return 1
  # stat skips the shared folders that do not exist; DIR, which does, comes first.
  mapfile -t identities < <(stat -L -c %d:%i -- "$1" "${shared_list[@]}" 2>/dev/null || true)
  [[ $'\n'"${identities[*]:1}"$'\n' == *$'\n'"${identities[0]}"$'\n'* ]]
}

# An identifier as the marker must name it: letters, digits, `_`, `.` and `-`, never a path.
is_identifier() { # TEXT
  [[ $1 =~ ^[A-Za-z0-9][A-Za-z0-9_.-]*$ ]]
}

# The usage text of a script: the comment block at its top, without the `#` marks.
print_usage() { # SCRIPT_FILE
  awk 'NR == 1 { next } /^#/ { sub(/^# ?/, ""); print; next } { exit }' "$1"
}

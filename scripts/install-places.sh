# Where an install goes, shared by install.sh and uninstall.sh; sourced once their options are
# read. `settle_install_places SCRIPT` sets `mode` (user or system, by who runs it) when it is
# empty, refuses a system install without root rights, fills `prefix` when it is empty and
# resolves it, and sets `shared`, the XDG data folder that takes the menu entry and the icons.
settle_install_places() {
  local script=$1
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
      prefix="${XDG_DATA_HOME:-$HOME/.local/share}/halvorine"
    fi
  fi
  prefix=$(realpath -m "$prefix")
  if [[ $mode == system ]]; then
    shared=/usr/local/share
  else
    shared="${XDG_DATA_HOME:-$HOME/.local/share}"
  fi
}

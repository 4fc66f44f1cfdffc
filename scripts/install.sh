#!/usr/bin/env bash
# Installs Halvorine as a desktop program: builds it when needed, lays out its install tree with
# `cmake --install`, then registers its menu entry and icons.
#
#   scripts/install.sh [--user | --system] [--prefix DIR] [--build-dir DIR] [--no-build]
#
#   --user     for the current user: the tree goes to ${XDG_DATA_HOME:-~/.local/share}/halvorine,
#              the menu entry and icons to the user's XDG folders. The default when not root.
#              The program updates itself in place.
#   --system   for everyone: the tree goes to /opt/halvorine, the entry and icons to the system's
#              XDG folders. The default for root. Needs root; updates come from running this again.
#   --prefix   another folder for the tree; it must be empty, missing or an earlier Halvorine tree.
#   --no-build install what the build folder holds, without building first.
#
# Prints the installed program's path on its last line.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)

mode=""
prefix=""
build_dir="$source_dir/build"
build=true
while (($#)); do
  case $1 in
    --user) mode=user ;;
    --system) mode=system ;;
    --prefix) prefix=${2:?--prefix needs a folder}; shift ;;
    --build-dir) build_dir=${2:?--build-dir needs a folder}; shift ;;
    --no-build) build=false ;;
    -h | --help) sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "install.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
source "$(dirname "$0")/install-places.sh"
settle_install_places install.sh

# The tree is replaced whole by updates: never a folder that holds anything else.
case $prefix in
  / | /usr | /usr/local | /opt | /home | "$(realpath -m "$HOME")" | "$(realpath -m "$HOME/.local")" | \
    "$(realpath -m "${XDG_DATA_HOME:-$HOME/.local/share}")")
    echo "install.sh: $prefix is a shared folder; Halvorine needs a folder of its own" >&2
    exit 1 ;;
esac
marker="$prefix/share/halvorine/install-tree"
if [[ -d $prefix && ! -f $marker ]] && [[ -n $(ls -A "$prefix") ]]; then
  echo "install.sh: $prefix holds other files; Halvorine needs an empty folder of its own" >&2
  exit 1
fi

# Build what the tree holds, configuring the build folder first when it is new.
if $build; then
  # Configure only a build folder not configured for this clone yet: the build itself
  # reconfigures when a CMakeLists.txt changes.
  if [[ ! -f $build_dir/build.ninja ]] ||
    ! grep -qxF "CMAKE_HOME_DIRECTORY:INTERNAL=$source_dir" "$build_dir/CMakeCache.txt" ||
    ! grep -qxF "CMAKE_BUILD_TYPE:STRING=RelWithDebInfo" "$build_dir/CMakeCache.txt"; then
    cmake -S "$source_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  fi
  cmake --build "$build_dir" --target halvorine halvorine_icons
fi

# Each file is replaced by a new one, never rewritten in place, so a running copy keeps working.
cmake --install "$build_dir" --prefix "$prefix" --strip >/dev/null
identifier=$(head -n 1 "$marker")

# The menu entry, checked and written with the freedesktop tools, starts this tree's program by its
# full path; the icons go into the hicolor theme.
applications="$shared/applications"
program_text=$prefix/bin/halvorine
for special in "\\" '"' '`' '$'; do  # quoted as the desktop entry format asks
  program_text=${program_text//"$special"/\\$special}
done
mkdir -p "$applications"
desktop-file-install --dir="$applications" --set-key=Exec --set-value="\"$program_text\"" \
  "$prefix/share/applications/$identifier.desktop"
update-desktop-database -q "$applications" 2>/dev/null || true

for icon in "$prefix"/share/icons/hicolor/*/apps/"$identifier.png"; do
  install -D -m 0644 "$icon" "$shared/icons/${icon#"$prefix/share/icons/"}"
done
xdg-icon-resource forceupdate --mode "$mode" || true

echo "Halvorine is installed in $prefix; start it from the menu or with:"
echo "$prefix/bin/halvorine"

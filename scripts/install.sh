#!/usr/bin/env bash
# Installs Halvorine as a desktop program: builds it when needed, lays out its install tree with
# `cmake --install`, then registers its menu entry and icons. A tree that already holds this build,
# registered, is left untouched.
#
#   scripts/install.sh [--user | --system] [--prefix DIR] [--build-dir DIR] [--no-build]
#                      [--update-key KEY]
#
#   --user        for the current user: the tree goes to ${XDG_DATA_HOME:-~/.local/share}/halvorine,
#                 the menu entry and icons to the user's XDG folders. The default when not root.
#                 The program updates itself in place.
#   --system      for everyone: the tree goes to /opt/halvorine, the entry and icons to the system's
#                 XDG folders. The default for root. Needs root; updates come from running this again.
#   --prefix      another folder for the tree; it must be empty, missing or an earlier Halvorine tree.
#   --build-dir   the build folder to build and install from (default: build in the clone).
#   --no-build    install what the build folder holds, without building first.
#   --update-key  the minisign public key that updates must be signed with, built into the program:
#                 the key line of a public key file (the second line of release.pub) or the file.
#                 The build folder keeps it for later builds.
#
# The build's own output goes to <build folder>/install-build.log; it is shown when the build fails.
# Prints the installed program's path on its last line.
set -euo pipefail
scripts_dir=.
[[ $0 != */* ]] || scripts_dir=${0%/*}
scripts_dir=$(cd "$scripts_dir" && pwd)
# shellcheck source=scripts/install-places.sh
source "$scripts_dir/install-places.sh"
source_dir=${scripts_dir%/scripts}

mode=""
prefix=""
build_dir="$source_dir/build"
build=true
update_key=""
while (($#)); do
  case $1 in
    --user) mode=user ;;
    --system) mode=system ;;
    --prefix) prefix=${2:?--prefix needs a folder}; shift ;;
    --build-dir) build_dir=${2:?--build-dir needs a folder}; shift ;;
    --no-build) build=false ;;
    --update-key) update_key=${2:?--update-key needs a key}; shift ;;
    -h | --help) print_usage "$0"; exit 0 ;;
    *) echo "install.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
settle_install_places install.sh
resolve_path build_dir "$build_dir"

if [[ -n $update_key ]]; then
  if ! $build; then
    echo "install.sh: --update-key is built into the program, so it needs a build (no --no-build)" >&2
    exit 2
  fi
  if [[ -f $update_key ]]; then
    update_key=$(sed -n 2p -- "$update_key")
  fi
  # What `minisign -G` writes: "RW" and 54 more Base64 characters.
  if [[ ! $update_key =~ ^RW[A-Za-z0-9+/]{54}$ ]]; then
    echo "install.sh: --update-key takes a minisign public key (the second line of its .pub file)" >&2
    exit 2
  fi
fi

# Build what the tree holds, configuring the build folder first when it is new. The build's
# output goes to a log: a build with nothing to do prints nothing, one with work says so once.
# A build that succeeded leaves `install-build.built`, dated when it began: while no file of the
# clone (outside build outputs and caches), the build's cache or the installed packages are newer,
# the build has nothing to do and is not asked, which keeps a start through run.sh quick.
built="$build_dir/install-build.built"
sources_unchanged() {
  [[ -f $built && ! $build_dir/CMakeCache.txt -nt $built && ! /var/lib/dpkg/status -nt $built ]] &&
    [[ -z $(find "$source_dir" \( -path "$source_dir/.git" -o -path "$source_dir/build*" \
      -o -path "$build_dir" \
      -o -path "$source_dir/.cache" -o -path "$source_dir/ui/node_modules" \
      -o -path "$source_dir/ui/dist" -o -name __pycache__ \) -prune \
      -o -newer "$built" -print -quit) ]]
}
# The build folder's settings that matter here, read in one pass.
read_build_cache() {
  cached_home="" cached_type="" cached_key="" identifier=""
  [[ -f $build_dir/CMakeCache.txt ]] || return 0
  local name value
  while IFS='=' read -r name value; do
    case $name in
      CMAKE_HOME_DIRECTORY:INTERNAL) cached_home=$value ;;
      CMAKE_BUILD_TYPE:STRING) cached_type=$value ;;
      HALVORINE_UPDATE_PUBLIC_KEY:STRING) cached_key=$value ;;
      HALVORINE_IDENTIFIER:STRING) identifier=$value ;;
    esac
  done < <(grep -E '^(CMAKE_HOME_DIRECTORY|CMAKE_BUILD_TYPE|HALVORINE_UPDATE_PUBLIC_KEY|HALVORINE_IDENTIFIER):' \
    "$build_dir/CMakeCache.txt")
}
read_build_cache

# What an install from this build lays out and registers, by each file's identity: equal to what
# the last install from this build folder recorded, the tree already holds this build, and nothing
# is written.
install_state() {
  echo "$prefix $mode $shared"
  find "$build_dir/halvorine" "$build_dir/packaging" "$build_dir/cmake_install.cmake" \
    "$prefix" "$shared/applications/$identifier.desktop" \
    "$shared"/icons/hicolor/*/apps/"$identifier.png" -printf '%p %y %s %i %T@ %C@\n' 2>/dev/null
  return 0
}
state_file="$build_dir/last-install.state"
report_if_up_to_date() {
  local recorded=""
  [[ ! -f $state_file ]] || IFS= read -r -d '' recorded <"$state_file" || true
  if [[ -n $recorded && $recorded == "$(install_state)"$'\n' ]]; then
    echo "Halvorine in $prefix is up to date; start it from the menu or with:"
    echo "$prefix/bin/halvorine"
    exit 0
  fi
}

# A start through run.sh with nothing changed ends here, quickly: nothing is built or written.
if [[ -z $update_key ]] && is_identifier "$identifier" &&
  { ! $build || { [[ $cached_home == "$source_dir" ]] && sources_unchanged; }; }; then
  report_if_up_to_date
fi

# The tree is replaced whole by updates: never a folder that holds anything else.
if is_shared_folder "$prefix"; then
  echo "install.sh: $prefix is a shared folder; Halvorine needs a folder of its own" >&2
  exit 1
fi
marker="$prefix/share/halvorine/install-tree"
if [[ -L $marker ]]; then
  echo "install.sh: $marker is a symbolic link, not Halvorine's marker" >&2
  exit 1
fi
if [[ -d $prefix && ! -f $marker ]] && [[ -n $(ls -A -- "$prefix") ]]; then
  echo "install.sh: $prefix holds other files; Halvorine needs an empty folder of its own" >&2
  exit 1
fi

if $build; then
  # Configure only a build folder not configured for this clone yet (or for another update key):
  # the build itself reconfigures when a CMakeLists.txt changes.
  if [[ ! -f $build_dir/build.ninja || $cached_home != "$source_dir" ||
    $cached_type != RelWithDebInfo || (-n $update_key && $cached_key != "$update_key") ]]; then
    key_option=()
    [[ -z $update_key ]] || key_option=("-DHALVORINE_UPDATE_PUBLIC_KEY=$update_key")
    cmake -S "$source_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      "${key_option[@]}" >/dev/null
    read_build_cache
  fi
  if ! sources_unchanged; then
    rm -f -- "$built"
    touch -- "$built.new"
    log="$build_dir/install-build.log"
    if ! cmake --build "$build_dir" --target halvorine halvorine_icons 2>&1 | {
      exec 3>"$log"
      announced=false
      while IFS= read -r line; do
        printf '%s\n' "$line" >&3
        if ! $announced && [[ $line != *"Re-checking globbed directories"* &&
          $line != "ninja: no work to do." ]]; then
          echo "Building Halvorine (its output goes to $log)" >&2
          announced=true
        fi
      done
    }; then
      tail -n 40 -- "$log" >&2
      echo "install.sh: the build failed; its whole output is in $log" >&2
      exit 1
    fi
    mv -f -- "$built.new" "$built"
  fi
fi

if ! is_identifier "$identifier"; then
  echo "install.sh: $build_dir is not a configured build folder" >&2
  exit 1
fi
report_if_up_to_date
rm -f -- "$state_file"

# Each file is replaced by a new one, never rewritten in place, so a running copy keeps working.
cmake --install "$build_dir" --prefix "$prefix" --strip >/dev/null

# The menu entry, checked and written with the freedesktop tools, starts this tree's program by its
# full path; the icons go into the hicolor theme.
applications="$shared/applications"
program_text=$prefix/bin/halvorine
for special in "\\" '"' '`' '$'; do # quoted as the desktop entry format asks
  program_text=${program_text//"$special"/\\$special}
done
program_text=${program_text//%/%%} # `%` starts a field code
mkdir -p -- "$applications"
desktop-file-install --dir="$applications" --set-key=Exec --set-value="\"$program_text\"" \
  "$prefix/share/applications/$identifier.desktop"
update-desktop-database -q "$applications" >/dev/null 2>&1 || true

for icon in "$prefix"/share/icons/hicolor/*/apps/"$identifier.png"; do
  install -D -m 0644 -- "$icon" "$shared/icons/${icon#"$prefix/share/icons/"}"
done
XDG_DATA_HOME=$data_home xdg-icon-resource forceupdate --mode "$mode" >/dev/null 2>&1 || true

install_state >"$state_file"
echo "Halvorine is installed in $prefix; start it from the menu or with:"
echo "$prefix/bin/halvorine"

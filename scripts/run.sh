#!/usr/bin/env bash
# Installs what is needed, builds Halvorine and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
# Configure only a build folder that is not configured for this clone yet: the build itself
# reconfigures when a CMakeLists.txt changes.
if [[ ! -f build/build.ninja ]] ||
  ! grep -qxF "CMAKE_HOME_DIRECTORY:INTERNAL=$PWD" build/CMakeCache.txt ||
  ! grep -qxF "CMAKE_BUILD_TYPE:STRING=RelWithDebInfo" build/CMakeCache.txt; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build build --target halvorine
exec ./build/halvorine "$@"

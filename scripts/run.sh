#!/usr/bin/env bash
# Installs what is needed, builds Halvorine and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target halvorine
exec ./build/halvorine "$@"

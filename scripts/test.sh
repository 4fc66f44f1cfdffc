#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test: once in a normal build, once
# more for the core with AddressSanitizer and UndefinedBehaviorSanitizer. Keychain tests run in a
# private session with an unlocked keyring (scripts/with-test-session.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=$(nproc)

echo "== build"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"

echo "== tests"
scripts/with-test-session.sh ctest --test-dir build --output-on-failure --timeout 300

echo "== sanitizer build"
cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DHALVORINE_SANITIZE=ON \
  -DHALVORINE_BUILD_GUI=OFF -DHALVORINE_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build-sanitize -j "$jobs"

echo "== tests under sanitizers"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  scripts/with-test-session.sh ctest --test-dir build-sanitize --output-on-failure --timeout 600

echo "== benchmarks (figures only)"
./build/halvorine_bench --benchmark_min_time=0.05

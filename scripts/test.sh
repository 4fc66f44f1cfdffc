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

# ---- web interface (ui/): unit tests, then the built page in Debian's Chromium ----
echo "== web interface tests"
(cd ui && npm ci && npm run build && npx vitest run && node e2e/run.mjs)
# ---- end of web interface ----

# Tests that lock or stall the keyring daemon each get a session of their own, so that a daemon
# left in a bad state can never disturb the others.
keyring_disruptors='SecretStoreTest\.(LockedKeyringIsAnErrorNotAMissingItem|UnansweredCallsGiveUpAtTheTimeLimit)'

run_tests() {
  local build_dir=$1
  scripts/with-test-session.sh ctest --test-dir "$build_dir" --output-on-failure --timeout 300 \
    -E "$keyring_disruptors"
  for test_name in LockedKeyringIsAnErrorNotAMissingItem UnansweredCallsGiveUpAtTheTimeLimit; do
    scripts/with-test-session.sh ctest --test-dir "$build_dir" --output-on-failure --timeout 120 \
      -R "SecretStoreTest\.$test_name\$"
  done
}

echo "== tests"
run_tests build

echo "== tray menu of the real program, over D-Bus"
xvfb-run -a -s "-screen 0 1600x1000x24" scripts/with-test-session.sh build/tests/halvorine_tray_tests

echo "== sanitizer build"
cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DHALVORINE_SANITIZE=ON \
  -DHALVORINE_BUILD_GUI=OFF -DHALVORINE_BUILD_BENCHMARKS=OFF -DHALVORINE_BUILD_FUZZERS=ON >/dev/null
cmake --build build-sanitize -j "$jobs"

echo "== tests under sanitizers"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
run_tests build-sanitize
unset ASAN_OPTIONS UBSAN_OPTIONS

echo "== fuzzing (30 s per target, all at once; scripts/fuzz.sh runs longer with libFuzzer)"
bash scripts/fuzz.sh --driver build-sanitize 30

echo "== benchmarks (figures only)"
./build/halvorine_bench --benchmark_min_time=0.05

echo "== window start-up and memory against a bare WebKitGTK window (figures only)"
bench/window/window_startup.sh build 3

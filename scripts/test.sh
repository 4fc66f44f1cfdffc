#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test: once in a normal build, once
# more for the core with AddressSanitizer and UndefinedBehaviorSanitizer. Tests run in parallel
# inside a private session with an unlocked keyring (scripts/with-test-session.sh); those that
# share the keyring take turns.
#
# Everything the run writes outside the clone lives under one temporary root, removed at the end:
# the tests' files (TMPDIR) and the HOME and XDG folders of everything it starts (Chromium, npm,
# dconf, WebKit). Package downloads are kept in the clone (.cache/), for the next run. Below a long
# TMPDIR, where sockets would not fit, the root is a short folder of its own in /tmp.
#
#   scripts/test.sh
set -euo pipefail
case ${1:-} in
  -h | --help) awk 'NR == 1 { next } /^#/ { sub(/^# ?/, ""); print; next } { exit }' "$0"; exit 0 ;;
  "") ;;
  *) echo "test.sh: unknown option $1" >&2; exit 2 ;;
esac
cd "$(dirname "$0")/.."
repository=$PWD

# shellcheck source=scripts/test-run-root.sh
source scripts/test-run-root.sh

# A run that was killed leaves its root behind: remove the roots whose run is gone.
remove_stale_run_roots
run_root=$(make_run_root)
trap 'rm -rf "$run_root"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

mkdir -p "$run_root"/{tmp,home,config,cache,data,state,runtime,npm-logs}
chmod 700 "$run_root/runtime"
export TMPDIR="$run_root/tmp"
export TEST_TMPDIR="$TMPDIR" # GoogleTest's TempDir()
export HOME="$run_root/home"
export XDG_CONFIG_HOME="$run_root/config"
export XDG_CACHE_HOME="$run_root/cache"
export XDG_DATA_HOME="$run_root/data"
export XDG_STATE_HOME="$run_root/state"
export XDG_RUNTIME_DIR="$run_root/runtime"
export npm_config_cache="$repository/.cache/npm"
export npm_config_logs_dir="$run_root/npm-logs"
export npm_config_update_notifier=false
export CCACHE_DIR=${CCACHE_DIR:-$repository/.cache/ccache}

bash scripts/install-deps.sh

jobs=$(nproc)

echo "== build"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"

# ---- web interface (ui/): unit tests, then the built page in Debian's Chromium ----
# The build above installed the interface's packages and built it into ui/dist (build-ui.sh).
echo "== web interface tests"
(cd ui && npx vitest run && node e2e/run.mjs)
# ---- end of web interface ----

# Tests that lock or stall the keyring daemon each get a session of their own, so that a daemon
# left in a bad state can never disturb the others; the three sessions run side by side.
keyring_disruptors='SecretStoreTest\.(LockedKeyringIsAnErrorNotAMissingItem|UnansweredCallsGiveUpAtTheTimeLimit)'

run_tests() {
  local build_dir=$1
  local pids=() failed=0
  # The real window runs alone, before the rest. A WebDriver screenshot on a loaded machine can
  # stall past its time limit, so a failed run gets one more try; both show in the log.
  if [[ -x $build_dir/halvorine ]]; then
    ctest --test-dir "$build_dir" --output-on-failure -L window --repeat until-pass:2 || return 1
  fi
  scripts/with-test-session.sh ctest --test-dir "$build_dir" --output-on-failure --timeout 300 \
    -j "$jobs" -LE window -E "$keyring_disruptors" &
  pids+=($!)
  for test_name in LockedKeyringIsAnErrorNotAMissingItem UnansweredCallsGiveUpAtTheTimeLimit; do
    scripts/with-test-session.sh ctest --test-dir "$build_dir" --output-on-failure --timeout 120 \
      -R "SecretStoreTest\.$test_name\$" >"$run_root/$test_name.log" 2>&1 &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do
    wait "$pid" || failed=1
  done
  for test_name in LockedKeyringIsAnErrorNotAMissingItem UnansweredCallsGiveUpAtTheTimeLimit; do
    cat "$run_root/$test_name.log"
  done
  return "$failed"
}

echo "== tests"
run_tests build

echo "== tray menu of the real program, over D-Bus"
xvfb-run -a -s "-screen 0 1600x1000x24" scripts/with-test-session.sh build/tests/halvorine_tray_tests

# The sanitizer build has no window, benchmarks or window tests: sanitizers find nothing more
# there than in the core the window calls.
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

echo "== the page under real amounts of work, small sizes (figures only; scripts/bench.sh for full)"
node bench/window/ui_bench.mjs --size small

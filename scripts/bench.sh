#!/usr/bin/env bash
# Builds and runs the benchmarks at their full sizes (a 300 MB conversation store, 100,000 Codex
# event lines). Each row prints its floor's time (floor_ms) and the ratio of its time to that
# floor, both measured in the same run. Arguments go to the benchmark program, for example
# --benchmark_filter=Store.
#
# Then the interface under real amounts of work: the page in Chromium (keystrokes with 198
# messages, equal polls, 1,000 jobs of 12,000 characters), and the real window (start to an
# interactive shell, idle processor time with 10 and with 1,000 such jobs, Activity on screen;
# start-up and start to an interactive shell against a bare WebKitGTK window). Set HALVORINE_BENCH_CORE_ONLY=1 to skip these.
set -euo pipefail
if [[ ${1:-} == -h || ${1:-} == --help ]]; then # the comment block above, as usage
  awk 'NR == 1 { next } /^#/ { sub(/^# ?/, ""); print; next } { exit }' "$0"
  exit 0
fi
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target halvorine_bench

HALVORINE_BENCH_FULL=1 ./build/halvorine_bench "$@"

[[ "${HALVORINE_BENCH_CORE_ONLY:-}" == 1 ]] && exit 0

cmake --build build -j "$(nproc)" --target halvorine halvorine-driver halvorine_window_bench \
  bare_window_bench
node bench/window/ui_bench.mjs --size full
python3 bench/window/window_idle.py --jobs 10 --output 400 --seconds 30
python3 bench/window/window_idle.py --jobs 1000 --output 12000 --seconds 30
bash bench/window/window_startup.sh build 5

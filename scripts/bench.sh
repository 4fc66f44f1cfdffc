#!/usr/bin/env bash
# Builds and runs the benchmarks at their full sizes (a 300 MB conversation store, 100,000 Codex
# event lines). Each row prints its floor's time (floor_ms) and the ratio of its time to that
# floor, both measured in the same run. Arguments go to the benchmark program, for example
# --benchmark_filter=Store.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target halvorine_bench

HALVORINE_BENCH_FULL=1 ./build/halvorine_bench "$@"

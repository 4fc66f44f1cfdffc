#!/usr/bin/env bash
# Fuzzes the readers of outside input: the JSON reader, sealed envelopes, Codex event lines,
# strict Base64 and relay replies.
#
#   scripts/fuzz.sh [seconds]                    libFuzzer (clang-16), each target `seconds`
#                                                (default 60) in build-fuzz/, corpus kept there
#   scripts/fuzz.sh --driver <build dir> [seconds]
#                                                the plain mutation loops of a g++ build made with
#                                                -DHALVORINE_BUILD_FUZZERS=ON (default 30 s)
# A finding stops its target with the sanitizer's report and leaves the input behind
# (crash-* for libFuzzer, fuzz-finding.bin for the mutation loop, in build-*/fuzz/findings/).
set -euo pipefail
if [[ ${1:-} == -h || ${1:-} == --help ]]; then # the comment block above, as usage
  awk 'NR == 1 { next } /^#/ { sub(/^# ?/, ""); print; next } { exit }' "$0"
  exit 0
fi
cd "$(dirname "$0")/.."
repository=$PWD

targets=(json_reader envelope_open codex_events base64_strict relay_replies)

run_in_parallel() {
  local failed=0
  local pids=()
  for target in "${targets[@]}"; do
    "$@" "$target" &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do
    wait "$pid" || failed=1
  done
  return $failed
}

if [[ ${1:-} == --driver ]]; then
  build_dir=$(realpath "$2")
  seconds=${3:-30}
  findings="$build_dir/fuzz/findings"
  mkdir -p "$findings"
  run_driver() {
    local target=$1
    mkdir -p "$findings/$target"
    (cd "$findings/$target" &&
      "$build_dir/fuzz/fuzz_$target" --seconds "$seconds" "$repository/fuzz/seeds/$target")
  }
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
  run_in_parallel run_driver
  exit
fi

seconds=${1:-60}
bash scripts/install-deps.sh
# libstdc++ 12 offers std::expected only to compilers that claim C++20 concepts; clang-16 has
# them but reports an older value.
CXX=clang++-16 cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DHALVORINE_SANITIZE=ON -DHALVORINE_LIBFUZZER=ON -DHALVORINE_BUILD_FUZZERS=ON \
  -DHALVORINE_BUILD_GUI=OFF -DHALVORINE_BUILD_BENCHMARKS=OFF -DHALVORINE_WERROR=OFF \
  -DCMAKE_CXX_FLAGS="-U__cpp_concepts -D__cpp_concepts=202002L -Wno-builtin-macro-redefined" \
  >/dev/null
cmake --build build-fuzz -j "${HALVORINE_JOBS:-$(nproc)}" \
  --target "${targets[@]/#/fuzz_}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
run_libfuzzer() {
  local target=$1
  local corpus=build-fuzz/corpus/$target
  local findings=build-fuzz/fuzz/findings/$target
  mkdir -p "$corpus" "$findings"
  build-fuzz/fuzz/fuzz_"$target" -max_total_time="$seconds" -max_len=4096 -print_final_stats=1 \
    -artifact_prefix="$findings/" "$corpus" "fuzz/seeds/$target" 2>&1 | tail -n 12
  return "${PIPESTATUS[0]}"
}
run_in_parallel run_libfuzzer

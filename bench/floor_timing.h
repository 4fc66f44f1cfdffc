#pragma once

// Each benchmark measures its own work and, in the same iterations, the floor of that work: the
// least any program could do for the same result on this machine. The work's time is the
// benchmark's time; the counters show the floor's time and the ratio of the two.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include <sys/resource.h>

namespace halvorine::bench {

// scripts/bench.sh asks for the full sizes; the test command runs small ones.
inline bool full_size() {
  const char* value = std::getenv("HALVORINE_BENCH_FULL");
  return value != nullptr && std::string_view(value) == "1";
}

inline double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs the floor, then the work, once per iteration (the benchmark must use manual time).
template <class Work, class Floor>
void measure_against_floor(benchmark::State& state, Work&& work, Floor&& floor) {
  double work_seconds = 0;
  double floor_seconds = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    floor();
    floor_seconds += seconds_since(start);
    start = std::chrono::steady_clock::now();
    work();
    const double taken = seconds_since(start);
    work_seconds += taken;
    state.SetIterationTime(taken);
  }
  if (state.iterations() > 0 && floor_seconds > 0) {
    state.counters["floor_ms"] = floor_seconds * 1e3 / static_cast<double>(state.iterations());
    state.counters["ratio"] = work_seconds / floor_seconds;
  }
}

// A figure from /proc/self/status in MiB ("VmHWM" is the peak resident size).
inline double status_mib(const std::string& key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(key + ":")) {
      return std::stod(line.substr(key.size() + 1)) / 1024.0;
    }
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Starts the peak resident size afresh, where the kernel allows it.
inline void reset_peak_memory() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

}  // namespace halvorine::bench

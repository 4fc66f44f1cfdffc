// Agent jobs under load: a job whose process writes 100,000 event lines (total time and the
// application's peak memory while the output streams in), one list_jobs over 1,000 jobs of
// 12,000 characters of output each, and one appended line at the output cap.

#include <benchmark/benchmark.h>

#include "app/app_contexts.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "agents/job_start.h"
#include "agents/job_table.h"
#include "app/application.h"
#include "data/settings_file.h"
#include "platform/uuid.h"
#include "support/memory_secret_store.h"

namespace {

using namespace halvorine;

constexpr int kEventLines = 100000;

std::filesystem::path fake_codex() {
  return std::filesystem::path(__FILE__).parent_path().parent_path() / "tests/support/fake_codex";
}

// A figure from /proc/self/status in MiB ("VmHWM" is the peak resident size).
double status_mib(const std::string& key) {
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
void reset_peak_memory() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

struct JobFixture {
  JobFixture()
      : directory(std::filesystem::temp_directory_path() / ("halvorine-bench-" + new_uuid_v4())),
        app(std::make_unique<LocalData>(directory / "data",
                                        std::make_shared<testing::MemorySecretStore>())) {
    std::filesystem::create_directories(directory / "workspace");
    auto settings = AppSettings::make_default();
    settings.provider = "cloud";
    settings.workspaceRoots = {(directory / "workspace").string()};
    if (!save_settings(*app.data, settings)) {
      throw std::runtime_error("cannot save the settings");
    }
    ::setenv("HALVORINE_CODEX_BINARY", fake_codex().c_str(), 1);
  }
  ~JobFixture() {
    ::unsetenv("HALVORINE_CODEX_BINARY");
    std::filesystem::remove_all(directory);
  }

  JobContext context() {
    auto context = job_context(app);
    context.launch = [this](std::function<void()> task) {
      runner = std::jthread(std::move(task));
      return Status{};
    };
    return context;
  }

  std::filesystem::path directory;
  Application app;
  std::jthread runner;
};

void BM_JobWith100000EventLines(benchmark::State& state) {
  JobFixture fixture;
  const std::string prompt = "lines=" + std::to_string(kEventLines);
  double peak = 0;
  double before = 0;
  for (auto _ : state) {
    before = status_mib("VmRSS");
    reset_peak_memory();
    auto job =
        start_codex_job(fixture.context(), prompt, (fixture.directory / "workspace").string());
    if (!job) {
      state.SkipWithError(job.error().c_str());
      return;
    }
    fixture.runner.join();
    peak = std::max(peak, status_mib("VmHWM"));
    const auto finished = fixture.app.state.jobs.lock()->at(job->id);
    if (finished.status != "completed" ||
        !finished.output.ends_with("line " + std::to_string(kEventLines - 1))) {
      state.SkipWithError("the job did not end as expected");
      return;
    }
  }
  state.counters["lines_per_s"] = benchmark::Counter(static_cast<double>(kEventLines),
                                                     benchmark::Counter::kIsIterationInvariantRate);
  state.counters["rss_before_MiB"] = before;
  state.counters["peak_rss_MiB"] = peak;
}
BENCHMARK(BM_JobWith100000EventLines)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_ListJobs1000Of12000Characters(benchmark::State& state) {
  Guarded<JobMap> jobs;
  std::string output;
  while (output.size() < kJobOutputLimit) {
    output += "Running: cargo test --workspace \u2026 ok\n";
  }
  output.resize(kJobOutputLimit);
  for (int i = 0; i < 1000; ++i) {
    AgentJob job{new_uuid_v4(),
                 "Fix the failing tests",
                 "/Users/me/project",
                 "completed",
                 output,
                 1700000000 + static_cast<std::uint64_t>(i),
                 1700000100};
    jobs.lock()->emplace(job.id, std::move(job));
  }
  for (auto _ : state) {
    auto listed = list_jobs(jobs);
    benchmark::DoNotOptimize(listed);
  }
  state.counters["jobs"] = 1000;
}
BENCHMARK(BM_ListJobs1000Of12000Characters)->Unit(benchmark::kMillisecond);

void BM_AppendLineAtTheOutputCap(benchmark::State& state) {
  AgentJob job;
  for (std::size_t line = 0; line < kJobOutputLimit; ++line) {
    append_job_output(job, "Command finished with exit code 0 \u2014 all tests passed");
  }
  for (auto _ : state) {
    append_job_output(job, "Command finished with exit code 0 \u2014 all tests passed");
    benchmark::DoNotOptimize(job.output.data());
  }
  state.counters["output_bytes"] = static_cast<double>(job.output.size());
}
BENCHMARK(BM_AppendLineAtTheOutputCap);

}  // namespace

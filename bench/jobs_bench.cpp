// Agent jobs under load: a Codex job whose process writes 100,000 event lines, list_jobs over
// 1,000 jobs of 12,000 characters of output each, and one appended line at the output cap.
//
// Floors: the job's is a bare loop that starts the same process and parses each of its lines
// into the text a job would show; list_jobs's is one copy of all the outputs and a fast JSON
// escape of each (RapidJSON).

#include <cstdio>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "agents/codex_invocation.h"
#include "agents/codex_locator.h"
#include "agents/job_start.h"
#include "agents/job_table.h"
#include "app/app_contexts.h"
#include "app/application.h"
#include "common/json_record.h"
#include "data/settings_file.h"
#include "floor_timing.h"
#include "platform/uuid.h"
#include "support/memory_secret_store.h"

namespace halvorine::bench {
namespace {

int event_lines() {
  return full_size() ? 100000 : 20000;
}

std::filesystem::path fake_codex() {
  return std::filesystem::path(__FILE__).parent_path().parent_path() / "tests/support/fake_codex";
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
    // The running program has looked for Codex once already (the status refresh at start-up), so
    // its jobs find the answer remembered; a first look runs `codex --version`.
    if (!command_available(kCodexProgram, app.state.checked_programs)) {
      throw std::runtime_error("the fake Codex does not answer --version");
    }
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

// The same process, its lines read and parsed one by one, and nothing else.
void bare_codex_loop(const std::string& prompt) {
  const std::string command =
      fake_codex().string() + " exec --json --skip-git-repo-check -- " + prompt;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) {
    throw std::runtime_error("cannot start the fake Codex");
  }
  char* line = nullptr;
  std::size_t capacity = 0;
  ssize_t length = 0;
  std::size_t shown = 0;
  while ((length = ::getline(&line, &capacity, pipe)) > 0) {
    const auto text = codex_event_text(std::string_view(line, static_cast<std::size_t>(length)));
    shown += text ? text->size() : 0;
  }
  std::free(line);
  ::pclose(pipe);
  benchmark::DoNotOptimize(shown);
}

void BM_CodexJobEventLines(benchmark::State& state) {
  JobFixture fixture;
  const int lines = event_lines();
  const std::string prompt = "lines=" + std::to_string(lines);
  measure_against_floor(
      state,
      [&] {
        auto job =
            start_codex_job(fixture.context(), prompt, (fixture.directory / "workspace").string());
        if (!job) {
          throw std::runtime_error(job.error());
        }
        fixture.runner.join();
        const auto finished = fixture.app.state.jobs.lock()->at(job->id);
        if (finished.status != "completed" ||
            !finished.output.ends_with("line " + std::to_string(lines - 1))) {
          throw std::runtime_error("the job did not end as expected");
        }
      },
      [&] { bare_codex_loop(prompt); });
  state.counters["lines"] = lines;
}
BENCHMARK(BM_CodexJobEventLines)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// 1,000 finished jobs, each showing the full 12,000 characters of output.
void fill_with_long_jobs(Guarded<JobMap>& jobs) {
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
}

void BM_ListJobs1000Of12000Characters(benchmark::State& state) {
  Guarded<JobMap> jobs;
  fill_with_long_jobs(jobs);
  std::size_t answer_size = 0;
  measure_against_floor(
      state,
      [&] {
        const std::string answer = list_jobs_answer(jobs);
        answer_size = answer.size();
      },
      [&] {
        std::string copied;
        for (const auto& [id, job] : *jobs.lock()) {
          copied += job.output;
        }
        rapidjson::StringBuffer escaped;
        escaped.Reserve(copied.size() + copied.size() / 8);
        rapidjson::Writer<rapidjson::StringBuffer> writer(escaped);
        writer.StartArray();
        for (std::size_t at = 0; at < copied.size(); at += kJobOutputLimit) {
          writer.String(copied.data() + at, static_cast<rapidjson::SizeType>(kJobOutputLimit));
        }
        writer.EndArray();
        benchmark::DoNotOptimize(escaped.GetString());
      });
  state.counters["answer_MB"] = static_cast<double>(answer_size) / 1e6;
}
BENCHMARK(BM_ListJobs1000Of12000Characters)->Unit(benchmark::kMillisecond)->UseManualTime();

// The poll of a table that has not changed since the last answer, as the command serves it.
void BM_ListJobsUnchanged1000Of12000Characters(benchmark::State& state) {
  Guarded<JobMap> jobs;
  fill_with_long_jobs(jobs);
  Guarded<JobListAnswer> last;
  (void)list_jobs_answer(jobs, last);
  for (auto _ : state) {
    std::string answer = *list_jobs_answer(jobs, last);
    benchmark::DoNotOptimize(answer.data());
  }
}
BENCHMARK(BM_ListJobsUnchanged1000Of12000Characters)->Unit(benchmark::kMillisecond);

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
}  // namespace halvorine::bench

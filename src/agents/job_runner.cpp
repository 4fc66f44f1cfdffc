/*
 * Carries one Codex process from its launch to a saved final status. The runner's thread waits for
 * the exit or a cancel while two reader threads turn standard output and standard error into lines
 * of the job's output. Both readers are joined before the final status is written, so no line is
 * added to a job that already shows as ended. Each change looks the job up again under the jobs
 * lock and does nothing when it is gone. At the end the cancel sender is removed and the whole
 * table saved, also when the process could not start.
 */
#include "agents/job_runner.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <span>
#include <system_error>
#include <thread>
#include <vector>

#include "agents/codex_invocation.h"
#include "agents/job_store_sync.h"
#include "agents/job_table.h"
#include "common/clock.h"
#include "common/unicode.h"
#include "common/url.h"
#include "platform/process.h"
#include "platform/process_line_reader.h"

namespace halvorine {
namespace {

// How often a cancel is looked for when the cancel signal has no descriptor to wait on.
constexpr std::chrono::milliseconds kCancelPollInterval{50};

// `status` is a view and owns nothing, so it must be given text that outlives the run, as the
// job_status constants do.
struct Outcome {
  std::string_view status;
  std::optional<std::string> error;  // appended to the output
};

platform::LaunchOptions codex_process(const CodexRun& run) {
  platform::LaunchOptions options;
  options.program = run.codex_path;
  options.arguments =
      codex_arguments(run.prompt, run.local_model ? std::optional(run.ollama_model) : std::nullopt);
  options.working_directory = run.workspace;
  options.capture_output = true;
  // With a group of its own, a cancel can also reach the processes that Codex itself started.
  options.own_process_group = true;
  // The stored URL may end in "/"; it is trimmed before "/v1" is added, so that no double slash
  // appears.
  if (run.local_model) {
    // Current Codex releases read the local server from CODEX_OSS_BASE_URL only.
    options.extra_environment = {
        {"OLLAMA_HOST", run.ollama_url},
        {"CODEX_OSS_BASE_URL", std::string(trim_trailing_slashes(run.ollama_url)) + "/v1"},
    };
  }
  return options;
}

// A reader that cannot get a thread of its own drops its stream unread.
std::jthread start_reader(Guarded<JobMap>& jobs, const std::string& job_id,
                          platform::UniqueFd stream, bool read_events) {
  try {
    // The id is copied into the thread, but `jobs` is only referred to and must outlive it.
    // codex_job_runner() ensures this by joining both readers before it returns.
    return std::jthread([&jobs, job_id, stream = std::move(stream), read_events]() mutable {
      // An exception that left the thread's function would end the whole program; here it ends
      // only this stream.
      try {
        stream_job_output(jobs, job_id, std::move(stream), read_events);
      } catch (...) {
      }
    });
  } catch (const std::system_error&) {
    return {};
  }
}

Outcome wait_for_end_or_cancel(platform::Process& process, const CancelSignal& cancel) {
  const int wake = cancel.wake_descriptor();
  // With a descriptor the wait needs no time limit. Without one (a negative value) it returns
  // every 50 ms so that the signal can be looked at.
  const auto poll_interval =
      wake < 0 ? std::optional(kCancelPollInterval) : std::optional<std::chrono::milliseconds>();
  while (true) {
    const auto event = process.wait_for_exit_or(wake, poll_interval);
    if (!event) {
      return {job_status::failed, event.error()};
    }
    // The exit is looked at before the cancel, so a process reported as ended keeps its real
    // result even if a cancel fires at the same moment.
    if (*event == platform::WaitEvent::exited) {
      const auto status = process.wait();
      if (!status) {
        return {job_status::failed, status.error()};
      }
      return {status->success() ? job_status::completed : job_status::failed, std::nullopt};
    }
    // A wait that merely timed out also gets here; with the signal not fired, the loop just waits
    // again.
    if (*event == platform::WaitEvent::interrupted || cancel.fired()) {
      (void)process.kill();
      (void)process.wait();
      return {job_status::cancelled, std::nullopt};
    }
  }
}

void finish_job(Guarded<JobMap>& jobs, const std::string& job_id, const Outcome& outcome) {
  auto table = jobs.lock();
  const auto found = table->find(job_id);
  if (found == table->end()) {
    return;
  }
  found->second.status = std::string(outcome.status);
  if (outcome.error) {
    append_job_output(found->second, *outcome.error);
  }
  settle_job_output(found->second);
  found->second.finishedAt = now();
}

// Every text in one hold of the jobs lock: the lines that one read gave show together.
template <class Texts>
void append_lines(Guarded<JobMap>& jobs, const std::string& job_id, const Texts& texts) {
  // Leaves before taking the lock: a read may hold only events that give the user no text.
  if (std::ranges::empty(texts)) {
    return;
  }
  auto table = jobs.lock();
  const auto found = table->find(job_id);
  if (found == table->end()) {
    return;
  }
  for (const auto& text : texts) {
    append_job_output(found->second, text);
  }
}

void fail_to_start(Guarded<JobMap>& jobs, const std::string& job_id, const std::string& error) {
  auto table = jobs.lock();
  const auto found = table->find(job_id);
  if (found == table->end()) {
    return;
  }
  found->second.status = std::string(job_status::failed);
  // Replaces the first line written at the start instead of adding to it, since no process ran and
  // there is no output to keep.
  found->second.output = error;
  found->second.finishedAt = now();
}

// A program found working before that no longer starts (its interpreter gone, say) is forgotten;
// when no Codex answers any more, the job fails as a start without Codex does.
std::string start_error(const JobContext& context, const CodexRun& run, const std::string& error) {
  // The lock lasts only for this statement. It must be free again before resolve_command(), which
  // locks the same table.
  context.checked_programs.lock()->erase(run.codex_path);
  return resolve_command(kCodexProgram, context.checked_programs) ? error : kCodexNotFoundError;
}

}  // namespace

void stream_job_output(Guarded<JobMap>& jobs, const std::string& job_id, platform::UniqueFd stream,
                       bool read_events) {
  platform::LineReader reader(std::move(stream));
  std::vector<std::string> event_texts;
  while (true) {
    const auto lines = reader.next_lines();
    if (!lines || lines->empty()) {
      return;
    }
    // A line that is not UTF-8 ends the stream; the lines before it still count.
    const auto valid_end = std::ranges::find_if_not(*lines, unicode::is_valid);
    // With the lines a, b, an invalid one and c, this covers a and b; c is dropped with the rest
    // of the stream.
    const std::span<const std::string_view> valid(lines->begin(), valid_end);
    if (read_events) {
      event_texts.clear();
      for (const std::string_view line : valid) {
        if (auto text = codex_event_text(line)) {
          event_texts.push_back(std::move(*text));
        }
      }
      append_lines(jobs, job_id, event_texts);
    } else {
      append_lines(jobs, job_id, valid);
    }
    if (valid_end != lines->end()) {
      return;
    }
  }
}

void codex_job_runner(const JobContext& context, const CodexRun& run) {
  {
    auto process = platform::Process::start(codex_process(run));
    if (!process) {
      fail_to_start(context.jobs, run.job_id, start_error(context, run, process.error()));
    } else {
      // Both streams are read at the same time, because a pipe left open but unread fills up and
      // then blocks the process that writes to it.
      std::jthread stdout_reader =
          start_reader(context.jobs, run.job_id, process->take_stdout(), true);
      std::jthread stderr_reader =
          start_reader(context.jobs, run.job_id, process->take_stderr(), false);
      const Outcome outcome = wait_for_end_or_cancel(*process, *run.cancel);
      // A reader that got no thread is an empty jthread, and join() on that would throw.
      if (stdout_reader.joinable()) {
        stdout_reader.join();
      }
      if (stderr_reader.joinable()) {
        stderr_reader.join();
      }
      finish_job(context.jobs, run.job_id, outcome);
    }
  }
  // This lock is released at the end of the statement, before the jobs lock is taken, so the two
  // are not held together.
  context.cancellers.lock()->erase(run.job_id);
  auto table = context.jobs.lock();
  (void)save_job_table(context.data, *table);
}

}  // namespace halvorine

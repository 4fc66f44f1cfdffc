/*
 * Turns a request into a running job. The checks of flags, settings, prompt, workspace and program
 * come first, before any job exists. The job is then inserted and saved under one hold of the jobs
 * lock, its cancel signal is registered, and only after that is the runner launched. A failed save
 * takes the job out again, while a failed launch leaves it in the table as failed.
 */
#include "agents/job_start.h"

#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <optional>

#include "agents/codex_locator.h"
#include "agents/job_runner.h"
#include "agents/job_store_sync.h"
#include "agents/path_components.h"
#include "common/clock.h"
#include "common/unicode.h"
#include "data/settings_file.h"
#include "platform/uuid.h"

namespace halvorine {
namespace {

constexpr const char* kUpdatingError =
    "Halvorine is installing an update. Try again after it restarts.";

// Absolute, with every symbolic link, "." and ".." resolved; std::nullopt when that fails.
std::optional<std::string> canonical_path(std::string_view path) {
  // realpath() reads only up to the first NUL, so a path with one inside would be resolved as a
  // shorter, different path.
  if (path.empty() || path.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  const std::string text(path);
  // Given no buffer, realpath() allocates the result with malloc(), so it has to be released with
  // free().
  const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(text.c_str(), nullptr),
                                                             &std::free);
  if (!resolved) {
    return std::nullopt;
  }
  return std::string(resolved.get());
}

bool is_directory(const std::string& path) {
  struct stat metadata {};
  return ::stat(path.c_str(), &metadata) == 0 && S_ISDIR(metadata.st_mode);
}

std::string first_output_line(const AppSettings& settings, bool local_model) {
  if (local_model) {
    return "Using local Ollama model " + settings.ollamaModel + "\u2026";
  }
  return "Starting Codex CLI\u2026";
}

// The runner never started: the job ends here as failed, like a process that cannot start.
AgentJob fail_unlaunched_job(const JobContext& context, AgentJob job, const std::string& error) {
  // A statement of its own, so that this lock is gone before the jobs lock is taken below. The
  // caller gets the failed job back rather than an error, as it is already part of the table.
  context.cancellers.lock()->erase(job.id);
  job.status = std::string(job_status::failed);
  job.output = error;
  job.finishedAt = now();
  auto table = context.jobs.lock();
  table->insert_or_assign(job.id, job);
  (void)save_job_table(context.data, *table);
  return job;
}

}  // namespace

Result<std::string> approved_workspace(std::string_view workspace,
                                       const std::vector<std::string>& roots) {
  // The request is judged by where it leads, not by how it is written: with a plain directory
  // "/work", "/work/../etc" counts as "/etc". The resolved path is also what the caller gets to
  // run in.
  const auto canonical = canonical_path(workspace);
  if (!canonical) {
    return fail("The selected workspace no longer exists");
  }
  if (!is_directory(*canonical)) {
    return fail("The selected workspace is not a directory");
  }
  for (const auto& root : roots) {
    // Roots are resolved as well, since a root that is itself a link would otherwise not match.
    // One that no longer resolves is skipped. "/work/app" is within "/work", but "/workshop" is
    // not.
    const auto canonical_root = canonical_path(root);
    if (canonical_root && path_within(*canonical, *canonical_root)) {
      return *canonical;
    }
  }
  return fail("Workspace is outside the approved roots");
}

Result<AgentJob> start_codex_job(const JobContext& context, std::string_view prompt,
                                 std::string_view workspace) {
  if (context.paused.load(std::memory_order_relaxed)) {
    return fail("All agents are paused");
  }
  if (context.updating.load(std::memory_order_acquire)) {
    return fail(kUpdatingError);
  }
  auto settings = load_settings(context.data);
  if (!settings) {
    return fail(settings.error());
  }
  const std::string_view trimmed = unicode::trim(prompt);
  if (trimmed.empty()) {
    return fail("Describe the outcome you want Codex to complete");
  }
  // The limit is on characters (Unicode scalar values), not bytes, and applies after trimming:
  // exactly 32000 pass, 32001 do not.
  if (unicode::count_scalars(trimmed) > kPromptLimit) {
    return fail("Codex instructions are too long");
  }
  auto canonical_workspace = approved_workspace(workspace, settings->workspaceRoots);
  if (!canonical_workspace) {
    return fail(canonical_workspace.error());
  }
  // This may run `--version` and wait for it, so it comes before the jobs lock is taken.
  auto codex_path = resolve_command(kCodexProgram, context.checked_programs);
  if (!codex_path) {
    return fail(kCodexNotFoundError);
  }
  const bool local_model = settings->provider == "ollama";

  // The job stores the workspace as valid text, while the run below gets the raw path, so a
  // directory name that is not UTF-8 still reaches this run unchanged.
  AgentJob job{
      .id = new_uuid_v4(),
      .prompt = std::string(trimmed),
      .workspace = unicode::lossy(*canonical_workspace),
      .status = std::string(job_status::running),
      .output = first_output_line(*settings, local_model),
      .startedAt = now(),
      .finishedAt = std::nullopt,
  };
  {
    auto table = context.jobs.lock();
    // Checked again in the same hold as the insert: an update run sets the flag before it looks
    // for active jobs under this lock, so either it sees this job or this start sees the flag.
    if (context.updating.load(std::memory_order_acquire)) {
      return fail(kUpdatingError);
    }
    table->insert_or_assign(job.id, job);
    if (auto saved = save_job_table(context.data, *table); !saved) {
      // No job may stay "running" without a process behind it.
      table->erase(job.id);
      return fail(saved.error());
    }
  }

  auto cancel = std::make_shared<CancelSignal>();
  // Registered before the launch, because the runner removes the entry when it ends. Added later,
  // it could stay behind for a job that has already finished.
  context.cancellers.lock()->insert_or_assign(job.id, cancel);

  CodexRun run{
      .job_id = job.id,
      .prompt = job.prompt,
      .workspace = std::move(*canonical_workspace),
      .codex_path = std::move(*codex_path),
      .local_model = local_model,
      .ollama_model = settings->ollamaModel,
      .ollama_url = settings->ollamaUrl,
      .cancel = std::move(cancel),
  };
  // The context is captured by copy, since the caller's object may be gone while the runner still
  // works. The copy holds references, so the application's data and tables must outlive the
  // runner.
  auto launched =
      context.launch([context, run = std::move(run)] { codex_job_runner(context, run); });
  if (!launched) {
    return fail_unlaunched_job(context, std::move(job), launched.error());
  }
  return job;
}

}  // namespace halvorine

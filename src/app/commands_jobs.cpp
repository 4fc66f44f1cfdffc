/*
 * Connects the job commands to the job operations. Starting, retrying and pausing get a job
 * context built anew for the call, while listing and cancelling take just the state they need.
 */
#include "agents/job_control.h"
#include "agents/job_start.h"
#include "agents/job_table.h"
#include "app/app_contexts.h"
#include "app/command_handlers.h"
#include "app/command_results.h"

namespace halvorine {

Result<std::string> start_codex_job_command(Application& app, const CommandArguments& args) {
  const auto prompt = args.get<std::string>("prompt");
  const auto workspace = args.get<std::string>("workspace");
  return record_result(start_codex_job(job_context(app), prompt, workspace));
}

Result<std::string> list_jobs_command(Application& app, const CommandArguments& /*args*/) {
  // Copies the text into the reply, because the answer is shared with later polls and must stay
  // unchanged.
  return *list_jobs_answer(app.state.jobs, app.state.job_list_answer);
}

Result<std::string> cancel_job_command(Application& app, const CommandArguments& args) {
  const auto id = args.get<std::string>("id");
  // Works through the cancellers alone; the job table is not passed along.
  return null_result(cancel_job(app.state.cancellers, id));
}

Result<std::string> retry_job_command(Application& app, const CommandArguments& args) {
  const auto id = args.get<std::string>("id");
  return record_result(retry_job(job_context(app), id));
}

Result<std::string> set_paused_command(Application& app, const CommandArguments& args) {
  const auto paused = args.get<bool>("paused");
  set_paused(job_context(app), paused);
  return null_result({});
}

}  // namespace halvorine

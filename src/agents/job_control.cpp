/*
 * Cancels, retries and pauses jobs. A cancel only fires the job's signal and leaves the final
 * status to its runner; a retry goes through the ordinary start with all its checks.
 */
#include "agents/job_control.h"

#include <optional>
#include <string>
#include <vector>

#include "agents/job_start.h"

namespace halvorine {

Status cancel_job(Guarded<CancellerMap>& cancellers, std::string_view id) {
  auto senders = cancellers.lock();
  const auto found = senders->find(std::string(id));
  if (found == senders->end()) {
    return fail("Task is not running");
  }
  // The sender leaves the table before it fires, so a second cancel of the same job reports that
  // it is not running.
  const CancelSender sender = std::move(found->second);
  senders->erase(found);
  sender->fire();
  return {};
}

Result<AgentJob> retry_job(const JobContext& context, std::string_view id) {
  std::optional<AgentJob> job;
  {
    const auto table = context.jobs.read();
    if (const auto found = table->find(std::string(id)); found != table->end()) {
      job = found->second;
    }
  }
  if (!job) {
    return fail("Task not found");
  }
  if (is_active(*job)) {
    return fail("Task is already running");
  }
  return start_codex_job(context, job->prompt, job->workspace);
}

void set_paused(const JobContext& context, bool paused) {
  context.paused.store(paused, std::memory_order_relaxed);
  if (!paused) {
    return;
  }
  // The ids are copied out first because cancel_job() takes the same lock itself. A job that ends
  // in between only gives an error, which is dropped.
  std::vector<std::string> ids;
  {
    const auto senders = context.cancellers.lock();
    for (const auto& [id, sender] : *senders) {
      ids.push_back(id);
    }
  }
  for (const auto& id : ids) {
    (void)cancel_job(context.cancellers, id);
  }
}

}  // namespace halvorine

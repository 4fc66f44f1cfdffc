#pragma once

#include <string_view>

#include "agents/job_context.h"
#include "common/result.h"
#include "data/agent_job.h"

namespace halvorine {

// Takes the job's cancel sender out and fires it; "Task is not running" when there is none.
// Success means only that the job could still be cancelled.
Status cancel_job(Guarded<CancellerMap>& cancellers, std::string_view id);

// Starts a finished job's prompt again in its stored workspace, as a new job.
Result<AgentJob> retry_job(const JobContext& context, std::string_view id);

// Sets the paused flag; pausing also cancels every job that can be cancelled at that moment.
void set_paused(const JobContext& context, bool paused);

}  // namespace halvorine

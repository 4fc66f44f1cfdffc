#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "agents/job_context.h"
#include "common/result.h"
#include "data/agent_job.h"

namespace halvorine {

inline constexpr std::size_t kPromptLimit = 32000;

// The canonical path of `workspace` (symbolic links, "." and ".." resolved) when it is a
// directory inside one of the `roots`, compared component by component; else the reason.
Result<std::string> approved_workspace(std::string_view workspace,
                                       const std::vector<std::string>& roots);

// Checks the request, records and saves a new running job, and starts its runner. Returns the job
// as created (its output is only the first line), without waiting for Codex.
Result<AgentJob> start_codex_job(const JobContext& context, std::string_view prompt,
                                 std::string_view workspace);

}  // namespace halvorine

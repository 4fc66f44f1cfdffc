#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/guarded.h"
#include "data/agent_job.h"
#include "data/private_store.h"

namespace halvorine {

// Adds the trimmed text as a new line of the job's output; a blank text changes nothing. Callers
// hold the jobs lock. The job shows only the last kJobOutputLimit characters (shown_output); the
// stored text may run past them and is cut only once it is several times longer, so that a job
// writing many lines does not move its whole output on every line.
void append_job_output(AgentJob& job, std::string_view text);

// Cuts the stored output to what the job shows (when the job ends).
void settle_job_output(AgentJob& job);

// Copies of all jobs, newest first (by start time; jobs started in the same second keep the
// table's order).
std::vector<AgentJob> list_jobs(Guarded<JobMap>& jobs);

// The list_jobs answer: the same list as compact JSON, written straight from the table.
std::string list_jobs_answer(Guarded<JobMap>& jobs);

// The last answer written and the table's change count it was written at.
struct JobListAnswer {
  std::uint64_t changes = 0;
  std::shared_ptr<const std::string> text;
};

// The same answer, written again only when the table was opened for change since `last` was
// written: a poll of an unchanged table of long jobs costs a look-up, not megabytes of JSON.
std::shared_ptr<const std::string> list_jobs_answer(Guarded<JobMap>& jobs,
                                                    Guarded<JobListAnswer>& last);

}  // namespace halvorine

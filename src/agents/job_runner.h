#pragma once

#include <string>

#include "agents/cancel_signal.h"
#include "agents/job_context.h"
#include "platform/process_descriptor.h"

namespace halvorine {

// What a runner is given when its job starts; later changes of the settings do not reach it.
struct CodexRun {
  std::string job_id;
  std::string prompt;     // trimmed
  std::string workspace;  // the canonical directory, as the system gave it
  std::string codex_path;
  bool local_model = false;
  std::string ollama_model;
  std::string ollama_url;
  CancelSender cancel;
};

// Runs Codex for one job: streams its output into the job, waits for its end or a cancel (which
// kills its whole process group), writes the final status once both output streams have ended,
// forgets the cancel sender and saves the job store.
void codex_job_runner(const JobContext& context, const CodexRun& run);

// Adds each line of `stream` to the job (through the event reader for Codex's standard output)
// until the end of the stream, a read error or a line that is not UTF-8; then closes the stream.
// The lines of one read are added in one hold of the jobs lock.
void stream_job_output(Guarded<JobMap>& jobs, const std::string& job_id, platform::UniqueFd stream,
                       bool read_events);

}  // namespace halvorine

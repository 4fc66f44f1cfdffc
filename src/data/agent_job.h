#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/json_record.h"
#include "common/unicode.h"

namespace halvorine {

// One Codex run.
struct AgentJob {
  std::string id;
  std::string prompt;
  std::string workspace;
  std::string status;
  std::string output;
  std::uint64_t startedAt = 0;
  std::optional<std::uint64_t> finishedAt;

  bool operator==(const AgentJob&) const = default;
};

namespace job_status {
inline constexpr std::string_view queued = "queued";
inline constexpr std::string_view running = "running";
inline constexpr std::string_view completed = "completed";
inline constexpr std::string_view failed = "failed";
inline constexpr std::string_view cancelled = "cancelled";
}  // namespace job_status

// A job shows only the last kJobOutputLimit characters of its output.
inline constexpr std::size_t kJobOutputLimit = 12000;

// What the job's output shows. The stored text of a running job may run past it between cuts.
inline std::string_view shown_output(const AgentJob& job) {
  if (job.output.size() <= kJobOutputLimit) {
    return job.output;
  }
  return unicode::last_scalars(job.output, kJobOutputLimit);
}

// "queued" (never set by the program, but possible in a stored job) counts like "running".
inline bool is_active(const AgentJob& job) {
  return job.status == job_status::running || job.status == job_status::queued;
}

}  // namespace halvorine

namespace halvorine::json {

template <>
struct Schema<AgentJob> {
  static constexpr std::string_view name = "AgentJob";
  static constexpr std::array fields{
      field<&AgentJob::id>("id"),
      field<&AgentJob::prompt>("prompt"),
      field<&AgentJob::workspace>("workspace"),
      field<&AgentJob::status>("status"),
      field<&AgentJob::output>("output"),
      field<&AgentJob::startedAt>("startedAt"),
      field<&AgentJob::finishedAt>("finishedAt", Presence::optional_in_object),
  };
};

}  // namespace halvorine::json

namespace halvorine {

// Writes the job as it shows: the record with its output cut to what the job shows.
inline void write_shown_job(json::Writer& writer, const AgentJob& job) {
  if (job.output.size() <= kJobOutputLimit) {
    json::Codec<AgentJob>::write(writer, job);
    return;
  }
  AgentJob shown{
      job.id,        job.prompt,    job.workspace, job.status, std::string(shown_output(job)),
      job.startedAt, job.finishedAt};
  json::Codec<AgentJob>::write(writer, shown);
}

}  // namespace halvorine

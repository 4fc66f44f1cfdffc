#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/json_record.h"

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

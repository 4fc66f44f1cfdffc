#pragma once

#include <atomic>
#include <chrono>
#include <string>

#include "agents/codex_locator.h"
#include "app/status_probes.h"
#include "common/guarded.h"
#include "common/json_record.h"
#include "common/result.h"
#include "data/settings_record.h"

namespace halvorine {

struct RuntimeStatus {
  std::string relay;  // "online" or "offline"
  std::string model;  // "online" or "offline"
  std::string codex;  // "ready" or "missing"
  bool paused = false;

  bool operator==(const RuntimeStatus&) const = default;
};

// Probes the relay and the model one after the other with one client, looks for the Codex CLI
// (a program checked before and unchanged since is not run again) and reports the paused flag.
Result<RuntimeStatus> runtime_status(const AppSettings& settings, const std::atomic<bool>& paused,
                                     Guarded<CheckedPrograms>& checked_programs,
                                     std::chrono::milliseconds probe_timeout = kProbeTimeout);

}  // namespace halvorine

namespace halvorine::json {

template <>
struct Schema<RuntimeStatus> {
  static constexpr std::string_view name = "RuntimeStatus";
  static constexpr std::array fields{
      field<&RuntimeStatus::relay>("relay"),
      field<&RuntimeStatus::model>("model"),
      field<&RuntimeStatus::codex>("codex"),
      field<&RuntimeStatus::paused>("paused"),
  };
};

}  // namespace halvorine::json

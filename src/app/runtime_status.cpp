/*
 * Answers one request for the runtime status by probing the services named in the given settings.
 * The relay's health answer comes first, since with any provider but Ollama its cloud flag also
 * decides the model value. A failed probe leaves its value at offline instead of failing the call.
 */
#include "app/runtime_status.h"

#include <algorithm>

namespace halvorine {
namespace {

// The tag list names `model` exactly (byte for byte) in one of its entries.
bool lists_model(const json::Json& tags, const std::string& model) {
  // The list comes from another program, so its shape is checked at each level before a value is
  // read.
  if (!tags.is_object()) {
    return false;
  }
  const auto models = tags.find("models");
  if (models == tags.end() || !models->is_array()) {
    return false;
  }
  return std::ranges::any_of(*models, [&model](const json::Json& entry) {
    if (!entry.is_object()) {
      return false;
    }
    const auto name = entry.find("name");
    return name != entry.end() && name->is_string() && name->get<std::string>() == model;
  });
}

}  // namespace

Result<RuntimeStatus> runtime_status(const AppSettings& settings, const std::atomic<bool>& paused,
                                     Guarded<CheckedPrograms>& checked_programs,
                                     std::chrono::milliseconds probe_timeout) {
  // The limit applies to each probe, so if both time out at the default 3000 ms, they take about
  // six seconds together.
  platform::HttpClient client({.timeout = probe_timeout});
  RuntimeStatus status{.relay = "offline", .model = "offline", .codex = "missing"};

  bool cloud_ready = false;
  // Any 2xx answer puts the relay online; a body that is not JSON only leaves cloud_ready false.
  if (const auto health = probe_success_body(client, settings.relayUrl, "/v1/health")) {
    status.relay = "online";
    const auto body = json::parse(*health);
    cloud_ready = body && cloud_ready_in(*body);
  }

  if (settings.provider == "ollama") {
    const auto tags = probe_success_body(client, settings.ollamaUrl, "/api/tags");
    const auto body = tags ? json::parse(*tags) : fail("no answer");
    if (body && lists_model(*body, settings.ollamaModel)) {
      status.model = "online";
    }
  } else if (cloud_ready) {
    status.model = "online";
  }

  status.codex = command_available(kCodexProgram, checked_programs) ? "ready" : "missing";
  status.paused = paused.load(std::memory_order_relaxed);
  return status;
}

}  // namespace halvorine

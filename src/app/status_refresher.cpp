/*
 * Gathers what the tray menu shows and hands it over at intervals. tray_status_loop calls
 * gather_tray_facts, has tray_refresh_for turn the facts into menu texts and passes those to
 * publish. The sources are asked one after another on the calling thread, so a refresh can block
 * for seconds and belongs off the main thread.
 */
#include "app/status_refresher.h"

#include <algorithm>

#include "agents/codex_locator.h"
#include "app/stoppable_wait.h"
#include "app/update_run.h"
#include "data/relay_link.h"
#include "data/settings_file.h"

namespace halvorine {
namespace {

// Both start as false, so the empty value returned after a failed probe means offline and not
// ready.
struct HealthFacts {
  bool relay_online = false;
  bool cloud_ready = false;
};

// Online only with a 2xx answer whose body is JSON; the cloud is ready when it says so.
HealthFacts probe_health(const std::string& relay_url, std::chrono::milliseconds timeout) {
  platform::HttpClient client({.timeout = timeout});
  const auto body = probe_success_body(client, relay_url, "/v1/health");
  const auto health = body ? json::parse(*body) : fail("no answer");
  if (!health) {
    return {};
  }
  return {.relay_online = true, .cloud_ready = cloud_ready_in(*health)};
}

// Any 2xx answer of the tag list.
bool probe_model(const std::string& ollama_url, std::chrono::milliseconds timeout) {
  platform::HttpClient client({.timeout = timeout});
  return probe_success_body(client, ollama_url, "/api/tags").has_value();
}

std::uint64_t count_active_jobs(Guarded<JobMap>& jobs) {
  const auto table = jobs.read();
  return static_cast<std::uint64_t>(
      std::ranges::count_if(*table, [](const auto& entry) { return is_active(entry.second); }));
}

}  // namespace

TrayFacts gather_tray_facts(Application& app, std::chrono::milliseconds probe_timeout) {
  const AppSettings settings = load_settings(*app.data).value_or(AppSettings::make_default());
  // A link that cannot be read counts as no link.
  const auto link = relay_link(*app.data);
  const AccountLinkStatus account =
      account_link_status_value(link ? std::optional<RelayLink>(*link) : std::nullopt);

  TrayFacts facts;
  facts.provider_is_ollama = settings.provider == "ollama";
  facts.account_ready = account.accountReady;
  facts.watch_count = account.watchCount;
  const HealthFacts health = probe_health(settings.relayUrl, probe_timeout);
  facts.relay_online = health.relay_online;
  facts.cloud_ready = health.cloud_ready;
  // With Ollama a second request decides; otherwise the cloud flag from the health answer is
  // reused. Unlike runtime_status, this does not look for the configured model's name.
  facts.model_ready =
      facts.provider_is_ollama ? probe_model(settings.ollamaUrl, probe_timeout) : facts.cloud_ready;
  facts.codex_found = command_available(kCodexProgram, app.state.checked_programs);
  facts.active_jobs = count_active_jobs(app.state.jobs);
  facts.update = current_update_status(app.state);
  facts.paused = app.state.paused.load(std::memory_order_relaxed);
  return facts;
}

void tray_status_loop(Application& app, std::function<void(TrayRefresh)> publish,
                      RefresherTimings timings, std::stop_token stop) {
  // The wait comes last, so the first refresh is immediate. A refresh that throws is dropped and
  // the wait still follows, so repeated failures do not spin.
  do {
    try {
      publish(tray_refresh_for(gather_tray_facts(app, timings.probe_timeout)));
    } catch (...) {
    }
  } while (wait_unless_stopped(stop, timings.after_refresh));
}

}  // namespace halvorine

// runtime_status and the tray's facts against a fake relay and a fake Ollama.

#include <gtest/gtest.h>

#include "app/runtime_status.h"
#include "app/status_refresher.h"
#include "common/json.h"
#include "data/settings_file.h"
#include "data/settings_record.h"
#include "support/driver_process.h"
#include "support/fake_codex.h"
#include "support/fake_ollama.h"
#include "support/fake_relay.h"
#include "support/memory_secret_store.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace halvorine {
namespace {

using test_support::OllamaReply;

// Feeds one table of relay and Ollama answers to two judges and keeps the expected verdict of
// each, as they differ on some rows. The command runs in a driver process and takes its settings
// as an argument; the tray's facts are gathered inside the test process from saved settings. For
// each row arrange() has to set the fake servers' replies before either judge is asked. A last
// test calls the probe function directly, to check its time limit.
struct ProbeCase {
  const char* name;
  int health_status;
  std::string health_body;
  std::string provider;
  std::string model;
  int tags_status;
  std::string tags_body;
  // runtime_status
  std::string relay;
  // The command's verdict on the model: it follows the relay's "cloud" field for a cloud provider
  // and the list of tags for Ollama.
  std::string model_state;
  // the tray's judgement of the same answers
  bool tray_relay_online;
  bool tray_cloud_ready;
  bool tray_model_ready;
};

// One entry has a usable name; the others hold a number, no name, or are no object at all. They
// must be passed over without spoiling the match on the good one. The string is defined before the
// table, whose initialiser copies it.
const std::string kTags = R"({"models":[{"name":"llama3:8b"},{"name":7},{"size":1},"x"]})";

// In the first row a health answer of 200 with the body "ok" is online for the command, which goes
// by the status, and offline for the tray, which needs JSON. In the row with the model "llama3"
// the list holds "llama3:8b": the command wants the exact name and says offline, while the tray is
// content that the tags request succeeded. Only the row with status 500 makes the tray call an
// Ollama model not ready.
const ProbeCase kCases[] = {
    {"health not JSON", 200, "ok", "openrouter", "m", 200, kTags, "online", "offline", false, false,
     false},
    {"cloud ready, cloud provider", 200, R"({"cloud":"ready"})", "openrouter", "m", 200, kTags,
     "online", "online", true, true, true},
    {"cloud not ready", 200, R"({"cloud":"setup"})", "openrouter", "m", 200, kTags, "online",
     "offline", true, false, false},
    {"health 503", 503, R"({"cloud":"ready"})", "openrouter", "m", 200, kTags, "offline", "offline",
     false, false, false},
    {"ollama model listed exactly", 200, "{}", "ollama", "llama3:8b", 200, kTags, "online",
     "online", true, false, true},
    {"ollama model only with a tag", 200, "{}", "ollama", "llama3", 200, kTags, "online", "offline",
     true, false, true},
    {"ollama models not an array", 200, "{}", "ollama", "llama3:8b", 200, R"({"models":{}})",
     "online", "offline", true, false, true},
    {"ollama tags fail", 200, "{}", "ollama", "llama3:8b", 500, kTags, "online", "offline", true,
     false, false},
};

class RuntimeStatusTest : public ::testing::Test {
 protected:
  // The servers live as long as the test, so each row replaces the replies of the row before.
  void arrange(const ProbeCase& c) {
    relay.respond("GET", "/v1/health", c.health_status, c.health_body);
    ollama.set_tags_reply(OllamaReply{.status = c.tags_status, .body = c.tags_body});
  }

  AppSettings settings_for(const ProbeCase& c) const {
    auto settings = AppSettings::make_default();
    // The extra slashes must be dropped before a path is added; the exact path checked in the
    // command's test depends on it.
    settings.relayUrl = relay.url() + "//";
    settings.ollamaUrl = ollama.url() + "/";
    settings.provider = c.provider;
    settings.ollamaModel = c.model;
    return settings;
  }

  test_support::FakeRelay relay;
  test_support::FakeOllama ollama;
};

TEST_F(RuntimeStatusTest, TheCommandJudgesTheProbesStrictly) {
  testing::TempDir data_home;
  test_support::DriverProcess driver(
      {{"XDG_DATA_HOME", data_home.path().string()},
       {"HALVORINE_CODEX_BINARY", test_support::fake_codex_path().string()}});
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    arrange(c);
    // The settings travel with the call and are not saved, so one driver can judge all rows.
    const auto answer = driver.call(
        "runtime_status", {{"settings", *json::parse(json::write_compact(settings_for(c)))}});
    EXPECT_EQ(
        answer["ok"],
        json::Json(
            {{"relay", c.relay}, {"model", c.model_state}, {"codex", "ready"}, {"paused", false}}));
  }
  // The health probe is the only request the relay may see, and it carries no credentials.
  for (const auto& request : relay.requests()) {
    EXPECT_EQ(request.path, "/v1/health");
    EXPECT_FALSE(request.header("Authorization"));
  }
  // Pausing is state of the running driver, so the later status call reports it although its
  // settings say nothing of it.
  EXPECT_TRUE(driver.call("set_paused", {{"paused", true}}).contains("ok"));
  auto settings = settings_for(kCases[0]);
  // An empty address is a valid input that reads as offline, not an error.
  settings.relayUrl = "";
  const auto paused =
      driver.call("runtime_status", {{"settings", *json::parse(json::write_compact(settings))}});
  EXPECT_EQ(paused["ok"]["relay"], "offline");
  EXPECT_EQ(paused["ok"]["paused"], true);
}

TEST_F(RuntimeStatusTest, TheTrayNeedsJsonHealthButAnyTagAnswer) {
  testing::TempDir dir;
  // The secrets are kept in memory, so this test needs no keychain session. The store starts
  // empty, which is why no row has a ready account or a watch.
  Application app(
      std::make_unique<LocalData>(dir.path(), std::make_shared<testing::MemorySecretStore>()));
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    arrange(c);
    // The tray takes no settings as an argument, so each row has to be saved before the facts are
    // gathered.
    ASSERT_TRUE(save_settings(*app.data, settings_for(c)));
    const TrayFacts facts = gather_tray_facts(app, std::chrono::seconds(3));
    EXPECT_EQ(facts.relay_online, c.tray_relay_online);
    EXPECT_EQ(facts.cloud_ready, c.tray_cloud_ready);
    EXPECT_EQ(facts.model_ready, c.tray_model_ready);
    EXPECT_EQ(facts.provider_is_ollama, c.provider == "ollama");
    EXPECT_FALSE(facts.account_ready);
    EXPECT_EQ(facts.watch_count, 0u);
  }
}

TEST_F(RuntimeStatusTest, AProbeGivesUpAtItsTimeLimit) {
  // The answer would count as online if it came in time: status 200, but after 2000 ms against a
  // limit of 200 ms. The offline result below therefore comes from the limit alone.
  relay.respond("GET", "/v1/health",
                test_support::FakeReply{.status = 200,
                                        .body = "{}",
                                        .content_type = "application/json",
                                        .headers = {},
                                        .gate = nullptr,
                                        .delay = std::chrono::milliseconds(2000),
                                        .drop_connection = false,
                                        .raw = std::nullopt});
  std::atomic<bool> paused{false};
  Guarded<CheckedPrograms> checked_programs;
  auto settings = settings_for(kCases[0]);
  const auto status =
      runtime_status(settings, paused, checked_programs, std::chrono::milliseconds(200));
  // Running out of time is a normal result with the relay offline, not a failed call.
  ASSERT_TRUE(status);
  EXPECT_EQ(status->relay, "offline");
}

}  // namespace
}  // namespace halvorine

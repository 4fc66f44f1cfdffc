// A linked watch served by the relay loop of halvorine-driver --background, end to end: the real
// keychain, settings file, processes and HTTP, the fake relay, the fake Ollama, the fake codex and
// the simulated watch. The loop keeps its real waits, so each exchange takes a cycle (2.5 s).

#include <gtest/gtest.h>

#include <cstdlib>

#include "common/json.h"
#include "config/build_settings.h"
#include "data/settings_record.h"
#include "support/driver_process.h"
#include "support/fake_codex.h"
#include "support/fake_ollama.h"
#include "support/fake_relay.h"
#include "support/relay_mailbox.h"
#include "support/simulated_watch.h"
#include "support/temp_dir.h"
#include "support/test_keyring.h"

namespace halvorine {
namespace {

using namespace std::chrono_literals;
using test_support::DriverProcess;

// Serves a simulated watch through the driver's background loop. The fixture writes a finished
// link straight into the keychain, so no pairing takes place, and it must do so before a driver
// starts. A request is sealed by the watch and queued in the mailbox; the driver fetches it,
// answers it with the help of the fake Ollama or codex and posts sealed envelopes, which the
// helpers open again with the watch's secret. Envelope ids tie the two directions together and are
// what the tests wait for.
class DriverRelayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const auto reason = test_support::keyring_unavailable_reason(); !reason.empty()) {
      GTEST_SKIP() << reason;
    }
    // The same secret goes into the stored link and stays with the simulated watch, so each side
    // can open what the other sealed.
    auto secret = watch.make_shared_secret();
    ASSERT_TRUE(secret) << secret.error();
    // The link's own secret is left empty and the watch's entry carries the real one, so the
    // exchange has to work with the secret of that entry.
    const json::Json link = {{"relayUrl", relay.url()},
                             {"deviceId", "mac-1"},
                             {"deviceToken", "tok"},
                             {"routeId", "route"},
                             {"sharedSecret", ""},
                             {"watches", json::Json::array({{{"deviceId", watch.device_id()},
                                                             {"label", "Wrist"},
                                                             {"sharedSecret", *secret},
                                                             {"linkedAt", 1}}})},
                             {"accountBound", true}};
    ASSERT_TRUE(test_support::store_with_secret_tool(build_settings::kIdentifier, "relay-link",
                                                     json::dump(link)));
    std::filesystem::create_directories(workspace.path());
  }

  // Ends fake codex processes that a failed or interrupted test left running, found through their
  // log. The path must match FAKE_CODEX_LOG in environment().
  void TearDown() override {
    test_support::clear_with_secret_tool(build_settings::kIdentifier, "relay-link");
    test_support::kill_fake_codex_runs(codex_log.path() / "runs.jsonl");
  }

  std::map<std::string, std::string> environment() const {
    return {{"XDG_DATA_HOME", data_home.path().string()},
            {"HALVORINE_CODEX_BINARY", test_support::fake_codex_path().string()},
            {"FAKE_CODEX_LOG", (codex_log.path() / "runs.jsonl").string()}};
  }

  json::Json settings() const {
    auto settings = AppSettings::make_default();
    settings.ollamaUrl = ollama.url();
    settings.workspaceRoots = {workspace.path().string()};
    settings.agentPolicies["terminal"] = "allow";
    settings.agentPolicies["edit"] = "allow";
    // The watch refers to this action by its id "fix". "Fix tests" comes back as the job's title
    // and "events" is the start of the prompt handed to codex.
    settings.quickActions.push_back(
        {"fix", "Fix tests", "codex", "events", workspace.path().string(), 0, false, true});
    // The settings go through text because the command takes a JSON value and the record is
    // written as a string. The parse is not checked, as its input was written just before.
    return *json::parse(json::write_compact(settings));
  }

  // ASSERT leaves only this helper, not the test that called it. If sealing fails, nothing is
  // queued and the test stops later, when its wait runs out.
  void queue(const std::string& envelope_id, const json::Json& request) {
    auto sealed = watch.seal(request);
    ASSERT_TRUE(sealed) << sealed.error();
    mailbox.queue(envelope_id, watch.device_id(), (*sealed)["nonce"], (*sealed)["ciphertext"]);
  }

  // The opened messages the Mac posted under envelope ids that start with `prefix`.
  std::vector<json::Json> messages(const std::string& prefix) const {
    std::vector<json::Json> opened;
    for (const auto& envelope : mailbox.posted()) {
      // This is a plain prefix match, so "reply-ask-1" would also take in a reply to "ask-10".
      // Request ids within a test must not be prefixes of each other.
      if (envelope["envelope_id"].get<std::string>().starts_with(prefix)) {
        auto value = watch.open(envelope);
        EXPECT_TRUE(value) << value.error();
        // An envelope that does not open is a test failure, but it still adds a null entry, so the
        // count stays equal to the number of matching envelopes.
        opened.push_back(value ? *value : json::Json());
      }
    }
    return opened;
  }

  // The limit of 30 s leaves room for several cycles of 2.5 s. Running out gives false rather than
  // a failure, so callers wrap this in ASSERT_TRUE before they index the messages.
  bool wait_for_message(const std::string& prefix, std::size_t count = 1) const {
    return mailbox.wait_until([&] { return messages(prefix).size() >= count; }, 30s);
  }

  testing::TempDir data_home;
  testing::TempDir workspace;
  testing::TempDir codex_log;
  test_support::FakeRelay relay;
  // Built on the relay, so it has to be declared after it.
  test_support::RelayMailbox mailbox{relay};
  test_support::FakeOllama ollama;
  test_support::SimulatedWatch watch{"watch-1"};
};

TEST_F(DriverRelayTest, AWatchIsServedThroughTheRelay) {
  DriverProcess driver(environment(), {"--background"});
  // A successful save answers with a null "ok". It must come first, since it brings in the Ollama
  // address, the workspace and the quick action used below.
  ASSERT_EQ(driver.call("save_settings", {{"settings", settings()}})["ok"], nullptr);

  queue("status-1", {{"kind", "status"}, {"requestId", 1}});
  // A reply's envelope id is "reply-" followed by the id of the request's envelope.
  ASSERT_TRUE(wait_for_message("reply-status-1"));
  EXPECT_EQ(messages("reply-status-1")[0]["status"], "Mac connected");
  // The acknowledgement is a separate exchange and may arrive after the reply, so it gets a wait
  // of its own.
  ASSERT_TRUE(mailbox.wait_until([&] { return !mailbox.acknowledged().empty(); }, 10s));
  EXPECT_EQ(mailbox.acknowledged()[0], "status-1");

  // Set before the question is queued, because the loop may pick that up at once. The spaces
  // around the text must be gone in the watch's reply.
  ollama.set_chat_reply(test_support::OllamaReply::answer("  Two builds are green.  "));
  queue("ask-1", {{"kind", "ask"}, {"prompt", "How are my builds?"}, {"requestId", "r"}});
  ASSERT_TRUE(wait_for_message("reply-ask-1"));
  const auto answered = messages("reply-ask-1")[0];
  EXPECT_EQ(answered["status"], "Answered");
  EXPECT_EQ(answered["reply"], "Two builds are green.");
  // The request id comes back with its type unchanged: a string here, the number 42 for the codex
  // job below.
  EXPECT_EQ(answered["requestId"], "r");

  queue("codex-1", {{"kind", "codex"},
                    {"templateId", "fix"},
                    {"requestId", 42},
                    {"payload", {{"details", "  please  "}}}});
  // A codex request is answered twice: at once with the job's id, and again under "job-" plus that
  // id when the run has ended.
  ASSERT_TRUE(wait_for_message("reply-codex-1"));
  const auto started = messages("reply-codex-1")[0];
  EXPECT_EQ(started["status"], "Codex is running");
  EXPECT_EQ(started["title"], "Fix tests");
  const std::string job_id = started["jobId"];
  ASSERT_TRUE(wait_for_message("job-" + job_id));
  const auto final_message = messages("job-" + job_id)[0];
  EXPECT_EQ(final_message["state"], "completed");
  EXPECT_EQ(final_message["status"], "Codex finished");
  EXPECT_EQ(final_message["requestId"], 42);
  EXPECT_EQ(final_message["retryable"], false);
  // The loop may find nothing: progress messages are checked when they were sent, but none is
  // required.
  for (const auto& progress : messages("progress-" + job_id)) {
    EXPECT_EQ(progress["state"], "running");
    EXPECT_EQ(progress["progress"], progress["reply"]);
  }

  const auto runs = test_support::fake_codex_runs(codex_log.path() / "runs.jsonl");
  ASSERT_EQ(runs.size(), 1u);
  // The prompt is the action's own text, a blank line, a fixed heading and the dictated details,
  // here trimmed from "  please  " to "please".
  EXPECT_EQ(runs[0]["argv"].back(), "events\n\nAdditional details from Pebble dictation:\nplease");

  // The watch's exchanges are in its Pebble chat: the ask, the start and the final record.
  const auto conversations = driver.call("list_conversations")["ok"];
  ASSERT_EQ(conversations.size(), 1u);
  EXPECT_EQ(conversations[0]["title"], "Pebble chat");
  std::vector<std::string> contents;
  for (const auto& message : conversations[0]["messages"]) {
    contents.push_back(message["content"]);
  }
  // The texts are searched for one by one, so their order and any further messages in the chat are
  // left open.
  EXPECT_NE(std::find(contents.begin(), contents.end(), "How are my builds?"), contents.end());
  EXPECT_NE(std::find(contents.begin(), contents.end(), "Two builds are green."), contents.end());
  EXPECT_NE(
      std::find(contents.begin(), contents.end(), "Task accepted and running in the background."),
      contents.end());
}

}  // namespace
}  // namespace halvorine

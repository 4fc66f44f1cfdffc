#include "relay/relay_loop.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "app/app_contexts.h"
#include "data/relay_link.h"
#include "data/settings_file.h"
#include "support/fake_codex.h"
#include "support/fake_relay.h"
#include "support/memory_secret_store.h"
#include "support/relay_mailbox.h"
#include "support/scoped_env.h"
#include "support/simulated_watch.h"
#include "support/temp_dir.h"

namespace halvorine::relay {
namespace {

using namespace std::chrono_literals;
using test_support::FakeRelay;
using test_support::FakeReply;
using test_support::RelayMailbox;
using test_support::SimulatedWatch;

RelayTimings short_timings() {
  return {.sync_off = 5ms,
          .no_link = 6ms,
          .not_bound = 7ms,
          .pairing_pending = 8ms,
          .after_cycle = 9ms,
          .follower_look = 10ms,
          .follower_progress_seconds = 0};
}

class RelayLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto secret = watch.make_shared_secret();
    ASSERT_TRUE(secret) << secret.error();
    link.relayUrl = relay.url();
    link.deviceId = "mac-1";
    link.deviceToken = "tok";
    link.routeId = "route";
    link.accountBound = true;
    link.watches = {{watch.device_id(), "Wrist", *secret, 1}};
    ASSERT_TRUE(save_relay_link(*app.data, link));
  }

  std::chrono::milliseconds cycle() { return relay_cycle(context, client, started); }

  // Queues a sealed request from the watch.
  void queue(const std::string& envelope_id, const json::Json& request,
             const std::string& sender = "") {
    auto sealed = watch.seal(request);
    ASSERT_TRUE(sealed) << sealed.error();
    mailbox.queue(envelope_id, sender.empty() ? watch.device_id() : sender, (*sealed)["nonce"],
                  (*sealed)["ciphertext"]);
  }

  json::Json opened_reply(std::size_t index) {
    const auto posted = mailbox.posted();
    EXPECT_GT(posted.size(), index);
    if (posted.size() <= index) {
      return nullptr;
    }
    auto value = watch.open(posted[index]);
    EXPECT_TRUE(value) << value.error();
    return value ? *value : json::Json();
  }

  testing::TempDir dir;
  std::shared_ptr<testing::MemorySecretStore> secrets =
      std::make_shared<testing::MemorySecretStore>();
  Application app{std::make_unique<LocalData>(dir.path(), secrets)};
  FakeRelay relay;
  RelayMailbox mailbox{relay};
  SimulatedWatch watch{"watch-1"};
  RelayLink link;
  RelayContext context = relay_context(app, short_timings());
  platform::HttpClient client;
  StartedCodexReplies started;
  // Job runners and followers started by a test, joined before the application goes away.
  std::mutex tasks_mutex;
  std::vector<std::jthread> tasks;
  void own_tasks() {
    context.jobs.launch = [this](std::function<void()> task) {
      std::lock_guard lock(tasks_mutex);
      tasks.emplace_back(std::move(task));
    };
  }
  void join_tasks() {
    std::vector<std::jthread> finishing;
    {
      std::lock_guard lock(tasks_mutex);
      finishing.swap(tasks);
    }
    finishing.clear();
  }
};

TEST_F(RelayLoopTest, WaitsFollowTheStateOfSettingsAndLink) {
  secrets->erase(kRelayLinkAccount);  // saving settings with a link would push preferences
  auto settings = AppSettings::make_default();
  settings.backgroundSync = false;
  ASSERT_TRUE(save_settings(*app.data, settings));
  EXPECT_EQ(cycle(), 5ms);
  settings.backgroundSync = true;
  ASSERT_TRUE(save_settings(*app.data, settings));
  EXPECT_EQ(cycle(), 6ms);
  auto unbound = link;
  unbound.accountBound = false;
  ASSERT_TRUE(save_relay_link(*app.data, unbound));
  EXPECT_EQ(cycle(), 7ms);
  auto no_watch = link;
  no_watch.watches.clear();
  ASSERT_TRUE(save_relay_link(*app.data, no_watch));
  EXPECT_EQ(cycle(), 8ms);
  EXPECT_TRUE(relay.requests().empty()) << "no request before the link has a watch";

  ASSERT_TRUE(save_relay_link(*app.data, link));
  EXPECT_EQ(cycle(), 9ms);
  const auto requests = relay.requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].path, "/v1/envelopes?limit=10");
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer tok");
  EXPECT_EQ(requests[0].header("X-Halvorine-Device"), "mac-1");
}

TEST_F(RelayLoopTest, StatusRequestIsAnsweredSealedThenAcknowledged) {
  queue("env-1", {{"kind", "status"}, {"requestId", 3}});
  cycle();
  const auto posted = mailbox.posted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0]["envelope_id"], "reply-env-1");
  EXPECT_EQ(posted[0]["recipient_id"], "watch-1");
  const auto reply = opened_reply(0);
  EXPECT_EQ(reply["status"], "Mac connected");
  EXPECT_EQ(reply["reply"], "0 agent jobs running.");
  EXPECT_FALSE(reply.contains("requestId"));
  EXPECT_EQ(reply["quickActions"].size(), 4u);
  EXPECT_EQ(mailbox.acknowledged(), std::vector<std::string>{"env-1"});

  // The posted envelope's keys are in sorted order on the wire.
  const auto requests = relay.requests();
  const auto post = std::find_if(requests.begin(), requests.end(), [](const auto& request) {
    return request.method == "POST" && request.path == "/v1/envelopes";
  });
  ASSERT_NE(post, requests.end());
  EXPECT_TRUE(post->body.starts_with(R"({"ciphertext":")")) << post->body;
  EXPECT_NE(post->body.find(R"(","envelope_id":"reply-env-1","nonce":")"), std::string::npos);
  EXPECT_TRUE(post->body.ends_with(R"(","recipient_id":"watch-1"})"));
}

TEST_F(RelayLoopTest, UnknownSenderIsNeitherAnsweredNorAcknowledged) {
  queue("env-x", {{"kind", "status"}}, "stranger");
  cycle();
  cycle();
  EXPECT_TRUE(mailbox.posted().empty());
  EXPECT_TRUE(mailbox.acknowledged().empty());
  EXPECT_EQ(mailbox.pending(), 1u);
}

TEST_F(RelayLoopTest, AcknowledgesOnlyRepliesTheRelayAccepted) {
  int refusals = 1;
  mailbox.set_post_status([&](const json::Json& envelope) {
    if (envelope["envelope_id"] == "reply-conflict") {
      return 409;
    }
    return refusals-- > 0 ? 500 : 201;
  });
  queue("refused", {{"kind", "status"}});
  cycle();
  EXPECT_TRUE(mailbox.acknowledged().empty());
  cycle();
  EXPECT_EQ(mailbox.posted().size(), 2u) << "the refused request is answered again";
  EXPECT_EQ(mailbox.acknowledged(), std::vector<std::string>{"refused"});

  queue("conflict", {{"kind", "status"}});
  cycle();
  EXPECT_EQ(mailbox.acknowledged().back(), "conflict");
}

TEST_F(RelayLoopTest, EmptyEnvelopeIdIsAnsweredButNeverAcknowledged) {
  queue("", {{"kind", "status"}});
  cycle();
  EXPECT_EQ(mailbox.posted().size(), 1u);
  EXPECT_TRUE(mailbox.acknowledged().empty());
  const auto requests = relay.requests();
  EXPECT_FALSE(std::any_of(requests.begin(), requests.end(),
                           [](const auto& request) { return request.path.ends_with("/ack"); }));
}

TEST_F(RelayLoopTest, TamperedEnvelopeGetsTheRejection) {
  auto sealed = watch.seal({{"kind", "status"}});
  ASSERT_TRUE(sealed);
  std::string ciphertext = (*sealed)["ciphertext"];
  ciphertext[2] = ciphertext[2] == 'A' ? 'B' : 'A';
  mailbox.queue("bad", watch.device_id(), (*sealed)["nonce"], ciphertext);
  cycle();
  const auto reply = opened_reply(0);
  EXPECT_EQ(reply["status"], "Secure message rejected");
  EXPECT_EQ(reply["reply"], "Envelope authentication failed");
  EXPECT_TRUE(reply.contains("quickActions"));
  EXPECT_EQ(mailbox.acknowledged(), std::vector<std::string>{"bad"});
}

TEST_F(RelayLoopTest, StopAllPausesAndLaterRequestsArePaused) {
  queue("stop", {{"kind", "stop_all"}, {"requestId", 7}});
  queue("ask", {{"kind", "ask"}, {"prompt", "hi"}});
  queue("codex", {{"kind", "codex"}, {"templateId", "x"}});
  queue("status", {{"kind", "status"}});
  cycle();
  EXPECT_TRUE(app.state.paused.load());
  const auto stop = opened_reply(0);
  EXPECT_EQ(stop["status"], "Agents paused");
  EXPECT_FALSE(stop.contains("requestId"));
  EXPECT_FALSE(stop.contains("state"));
  EXPECT_EQ(opened_reply(1)["status"], "Paused");
  EXPECT_EQ(opened_reply(2)["reply"], "Open Halvorine on your Mac to resume agents.");
  EXPECT_EQ(opened_reply(3)["status"], "Mac connected");
}

TEST_F(RelayLoopTest, NonJsonFetchGoesStraightToTheClockStep) {
  relay.set_handler([](const test_support::RecordedRequest& request) -> std::optional<FakeReply> {
    if (request.path.starts_with("/v1/envelopes")) {
      return FakeReply{.status = 200, .body = "<html>", .content_type = "text/html"};
    }
    return std::nullopt;
  });
  relay.respond("GET", "/v1/clocks?cursor=0", 200, R"({"items":[]})");
  EXPECT_EQ(cycle(), 9ms);
  const auto requests = relay.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].path, "/v1/clocks?cursor=0");
}

// A codex envelope whose reply the relay refused comes again: it must not start a second job.
TEST_F(RelayLoopTest, ARefusedCodexReplyIsSentAgainWithoutASecondJob) {
  testing::TempDir workspace;
  testing::TempDir log;
  test_support::ScopedEnv env;
  env.set("HALVORINE_CODEX_BINARY", test_support::fake_codex_path().string());
  env.set("FAKE_CODEX_LOG", (log.path() / "runs.jsonl").string());
  auto settings = AppSettings::make_default();
  settings.workspaceRoots = {workspace.path().string()};
  settings.agentPolicies["terminal"] = "allow";
  settings.agentPolicies["edit"] = "allow";
  settings.quickActions.push_back(
      {"fix", "Fix", "codex", "sleep", workspace.path().string(), 0, false, true});
  ASSERT_TRUE(save_settings(*app.data, settings));
  own_tasks();

  int refusals = 1;
  mailbox.set_post_status([&](const json::Json& envelope) {
    return envelope["envelope_id"] == "reply-codex" && refusals-- > 0 ? 500 : 200;
  });
  queue("codex", {{"kind", "codex"}, {"templateId", "fix"}});
  cycle();
  cycle();
  EXPECT_EQ(mailbox.acknowledged(), std::vector<std::string>{"codex"});
  const auto first = opened_reply(0);
  const auto second = opened_reply(1);
  EXPECT_EQ(first["status"], "Codex is running");
  EXPECT_EQ(second["jobId"], first["jobId"]);
  EXPECT_EQ(app.state.jobs.lock()->size(), 1u);
  ASSERT_EQ(test_support::wait_for_fake_codex_runs(log.path() / "runs.jsonl", 1).size(), 1u);
  test_support::kill_fake_codex_runs(log.path() / "runs.jsonl");
  join_tasks();
}

TEST_F(RelayLoopTest, StartedCodexReplyIsRememberedBoundedByCapacity) {
  StartedCodexReplies replies(2);
  replies.remember("a", {{"jobId", "1"}});
  replies.remember("b", {{"jobId", "2"}});
  replies.remember("a", {{"jobId", "other"}});
  EXPECT_EQ((*replies.find("a"))["jobId"], "1");
  replies.remember("c", {{"jobId", "3"}});
  EXPECT_EQ(replies.find("a"), nullptr);
  EXPECT_NE(replies.find("b"), nullptr);
  EXPECT_NE(replies.find("c"), nullptr);
}

// The relay misbehaves in every way for 200 cycles: the loop keeps going, never acknowledges an
// envelope whose reply was not accepted, and never crashes.
TEST_F(RelayLoopTest, SurvivesAMisbehavingRelay) {
  queue("steady", {{"kind", "status"}});
  std::atomic<int> request_count{0};
  relay.set_handler([&](const test_support::RecordedRequest& request) -> std::optional<FakeReply> {
    const int n = request_count++;
    switch (n % 7) {
      case 0:
        return FakeReply{.status = 200, .body = "{\"envelopes\":[{\"envelope_id\":"};
      case 1:
        return FakeReply{.status = 500, .body = "oops"};
      case 2:
        return FakeReply{.drop_connection = true};
      case 3:
        return FakeReply{.status = 200, .body = "{}", .delay = 20ms};
      case 4:
        return FakeReply{.raw = "garbage\r\n\r\n"};
      default:
        if (request.method == "POST" && request.path == "/v1/envelopes") {
          return FakeReply{.status = 503, .body = "{}"};
        }
        return std::nullopt;  // the mailbox: envelopes, acknowledgements
    }
  });
  std::atomic<bool> acknowledged_without_acceptance{false};
  int cycles = 0;
  for (; cycles < 200; ++cycles) {
    cycle();
  }
  EXPECT_EQ(cycles, 200);
  for (const auto& request : relay.requests()) {
    if (request.path.ends_with("/ack")) {
      acknowledged_without_acceptance = true;
    }
  }
  EXPECT_FALSE(acknowledged_without_acceptance.load());
  EXPECT_GT(request_count.load(), 200);
}

TEST_F(RelayLoopTest, LoopStopsWhenAsked) {
  std::jthread loop([this](std::stop_token stop) { relay_loop(context, stop); });
  ASSERT_TRUE(relay.wait_for_requests(3, 5s));
  loop.request_stop();
}

}  // namespace
}  // namespace halvorine::relay

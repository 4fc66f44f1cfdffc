/*
 * Runs the relay loop one cycle at a time against a fake relay and a simulated watch, and checks
 * which envelopes are answered, acknowledged or left to come again. A test typically queues a
 * request sealed by the watch, calls cycle(), then opens the posted replies with the watch's key
 * and reads the acknowledged ids. A cycle fetches, replies to each envelope, acknowledges it once
 * the reply is accepted, and ends with the clock step. The Codex tests also start jobs on threads,
 * which the fixture holds and joins before the application goes away.
 */
#include "relay/relay_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "app/app_contexts.h"
#include "data/relay_link.h"
#include "data/settings_file.h"
#include "platform/crypto.h"
#include "relay/sealing.h"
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

// The waits all differ, so the value returned by a cycle tells which state it found: 5ms for sync
// off, 6ms for no link, up to 9ms for a cycle that ran to its end.
RelayTimings short_timings() {
  return {.sync_off = 5ms,
          .no_link = 6ms,
          .not_bound = 7ms,
          .pairing_pending = 8ms,
          .after_cycle = 9ms,
          .follower_look = 10ms,
          .follower_progress_gap = 0ms};
}

// Stores a bound link with one watch, so that a plain cycle gets as far as fetching. Tests that
// need another state save a changed link or other settings over it.
class RelayLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The link must hold the very secret the watch seals with, or its requests would be rejected
    // as not authentic.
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

  // `started` outlives the single cycle, so a Codex reply remembered in one cycle is found when
  // the envelope comes again in the next.
  std::chrono::milliseconds cycle() { return relay_cycle(context, client, started); }

  // Queues a sealed request from the watch.
  void queue(const std::string& envelope_id, const json::Json& request,
             const std::string& sender = "") {
    auto sealed = watch.seal(request);
    ASSERT_TRUE(sealed) << sealed.error();
    // An empty `sender` means the test's own watch. An envelope that really has no sender must be
    // put into the mailbox directly.
    mailbox.queue(envelope_id, sender.empty() ? watch.device_id() : sender, (*sealed)["nonce"],
                  (*sealed)["ciphertext"]);
  }

  // An envelope as the relay lists it, sealed by the test's watch.
  json::Json listed_envelope(const std::string& envelope_id, const json::Json& request) {
    auto sealed = watch.seal(request);
    // ASSERT cannot be used in a function that returns a value, so a failed seal is recorded here
    // and the fields below become null.
    EXPECT_TRUE(sealed) << sealed.error();
    return {{"envelope_id", envelope_id},
            {"sender_id", watch.device_id()},
            {"nonce", sealed ? (*sealed)["nonce"] : json::Json()},
            {"ciphertext", sealed ? (*sealed)["ciphertext"] : json::Json()}};
  }

  // In place of the mailbox: every fetch answers `status` with these envelopes, every POST 200.
  void serve_envelopes(int status, const json::Json& envelopes) {
    // The body is fixed when the handler is set, so every fetch gets the same envelopes,
    // acknowledged or not. Requests that get nullopt, such as the one for clocks, are left to the
    // relay's other answers.
    relay.set_handler(
        [status, body = json::dump({{"envelopes", envelopes}})](
            const test_support::RecordedRequest& request) -> std::optional<FakeReply> {
          if (request.method == "GET" && request.path.starts_with("/v1/envelopes")) {
            return test_support::answer(status, body);
          }
          if (request.method == "POST") {
            return test_support::answer(200, "{}");
          }
          return std::nullopt;
        });
  }

  // Keeps the order of arrival, so a test can check that the reply goes out before the
  // acknowledgement.
  std::vector<std::string> posted_paths() const {
    std::vector<std::string> paths;
    for (const auto& request : relay.requests()) {
      if (request.method == "POST") {
        paths.push_back(request.path);
      }
    }
    return paths;
  }

  // `index` counts everything posted so far, including replies the relay refused. In a test with
  // followers their progress envelopes count too.
  json::Json opened_reply(std::size_t index) {
    const auto posted = mailbox.posted();
    EXPECT_GT(posted.size(), index);
    // EXPECT does not stop the test, so an index past the end has to return before it is used.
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
  // The cycle reads the stored link, not this copy, so a change made here counts only after
  // save_relay_link.
  RelayLink link;
  // Built from `app`, which therefore has to be declared above it.
  RelayContext context = relay_context(app, short_timings());
  platform::HttpClient client;
  StartedCodexReplies started;
  // Job runners and followers started by a test, joined before the application goes away.
  std::mutex tasks_mutex;
  // Declared last and so destroyed first: threads still held here are joined while the mutex, the
  // context and the application exist.
  std::vector<std::jthread> tasks;
  void own_tasks() {
    // Every launched task gets its own thread and is reported as started. The lock guards the list
    // when a launch comes from another thread.
    context.jobs.launch = [this](std::function<void()> task) {
      std::lock_guard lock(tasks_mutex);
      tasks.emplace_back(std::move(task));
      return Status{};
    };
  }
  void join_tasks() {
    std::vector<std::jthread> finishing;
    {
      std::lock_guard lock(tasks_mutex);
      finishing.swap(tasks);
    }
    // Destroying a jthread joins it. This happens outside the lock, because a task that launches
    // another one needs that lock and would otherwise never finish.
    finishing.clear();
  }
};

TEST_F(RelayLoopTest, WaitsFollowTheStateOfSettingsAndLink) {
  secrets->erase(kRelayLinkAccount);  // saving settings with a link would push preferences
  auto settings = AppSettings::make_default();
  settings.backgroundSync = false;
  ASSERT_TRUE(save_settings(*app.data, settings));
  // The link is missing as well at this point, so 5ms shows that the setting is looked at before
  // the link. Each later step removes what held up the cycle before it.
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
  // No settings were saved in this test, so these are the default actions.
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
  // The second cycle shows that the envelope is still left alone when it is offered again.
  cycle();
  EXPECT_TRUE(mailbox.posted().empty());
  EXPECT_TRUE(mailbox.acknowledged().empty());
  EXPECT_EQ(mailbox.pending(), 1u);
}

TEST_F(RelayLoopTest, AcknowledgesOnlyRepliesTheRelayAccepted) {
  int refusals = 1;
  // Only the first post under another id gets 500: `refusals` is 1, then 0, and from then on the
  // answer is 201. The 409 has to count as accepted, since its envelope must be acknowledged.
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
  // The raw requests are searched too, because a call with an empty id might not show in the
  // mailbox's own list.
  EXPECT_FALSE(std::any_of(requests.begin(), requests.end(),
                           [](const auto& request) { return request.path.ends_with("/ack"); }));
}

TEST_F(RelayLoopTest, TamperedEnvelopeGetsTheRejection) {
  auto sealed = watch.seal({{"kind", "status"}});
  ASSERT_TRUE(sealed);
  std::string ciphertext = (*sealed)["ciphertext"];
  // Puts a different letter in this place whatever stood there, so the text surely changes while
  // its length stays the same.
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
  // All four envelopes come in one fetch and are handled in order, so the pause already holds for
  // the three behind this one. Only the status request is still answered as usual.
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
  // Exactly two requests: the unreadable fetch is neither repeated nor answered with a post.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].path, "/v1/clocks?cursor=0");
}

// Watch requests that start Codex jobs from an approved, pinned template.
class RelayCodexTest : public RelayLoopTest {
 protected:
  void SetUp() override {
    // Has to come after the base SetUp and before any job starts, so that the fake binary is run
    // and logs to this test's own directory.
    RelayLoopTest::SetUp();
    env.set("HALVORINE_CODEX_BINARY", test_support::fake_codex_path().string());
    env.set("FAKE_CODEX_LOG", runs_log().string());
    own_tasks();
  }
  void TearDown() override {
    // The processes are killed first. A run told to sleep would keep its runner thread waiting,
    // and the join with it.
    test_support::kill_fake_codex_runs(runs_log());
    join_tasks();
  }

  // `words` tell the fake Codex how to behave.
  void approve_template(const std::string& words) {
    auto settings = AppSettings::make_default();
    // Uses the same text as the template's workspace below, because a pinned codex template needs
    // a workspace that equals an approved root.
    settings.workspaceRoots = {workspace.path().string()};
    settings.agentPolicies["terminal"] = "allow";
    settings.agentPolicies["edit"] = "allow";
    // `words` go in as the template's prompt, which is how they reach the fake Codex.
    settings.quickActions.push_back(
        {"fix", "Fix", "codex", words, workspace.path().string(), 0, false, true});
    ASSERT_TRUE(save_settings(*app.data, settings));
  }

  std::filesystem::path runs_log() const { return log / "runs.jsonl"; }

  // The replies to requests, without the followers' progress envelopes.
  std::vector<json::Json> request_replies() const {
    // Followers post from their own threads, so their envelopes can fall between the replies.
    // Keeping only ids that begin with "reply-" gives positions a test can count on.
    std::vector<json::Json> replies;
    for (auto& envelope : mailbox.posted()) {
      if (envelope["envelope_id"].get<std::string>().starts_with("reply-")) {
        replies.push_back(std::move(envelope));
      }
    }
    return replies;
  }

  testing::TempDir workspace;
  testing::TempDir log;
  test_support::ScopedEnv env;
  const json::Json codex_request = {{"kind", "codex"}, {"templateId", "fix"}};
};

// A codex envelope whose reply the relay refused comes again: it must not start a second job.
TEST_F(RelayCodexTest, ARefusedCodexReplyIsSentAgainWithoutASecondJob) {
  approve_template("sleep");
  int refusals = 1;
  mailbox.set_post_status([&](const json::Json& envelope) {
    // The id is tested first, so a progress envelope cannot use up the one refusal.
    return envelope["envelope_id"] == "reply-codex" && refusals-- > 0 ? 500 : 200;
  });
  queue("codex", codex_request);
  cycle();
  cycle();
  EXPECT_EQ(mailbox.acknowledged(), std::vector<std::string>{"codex"});
  const auto first = opened_reply(0);
  const auto second = opened_reply(1);
  EXPECT_EQ(first["status"], "Codex is running");
  EXPECT_EQ(second["jobId"], first["jobId"]);
  // The second cycle answered with the remembered reply: the job id is the same, there is one job
  // in the state and one run in the log.
  EXPECT_EQ(app.state.jobs.lock()->size(), 1u);
  EXPECT_EQ(test_support::wait_for_fake_codex_runs(runs_log(), 1).size(), 1u);
}

// Envelope ids are the relay's per sender and may start again from the beginning: only the same
// sender's envelope offered again before its acknowledgement is the same request.
TEST_F(RelayCodexTest, AReusedEnvelopeIdIsANewRequest) {
  approve_template("quiet");
  SimulatedWatch other{"watch-2"};
  auto secret = other.make_shared_secret();
  ASSERT_TRUE(secret) << secret.error();
  link.watches.push_back({other.device_id(), "Other", *secret, 2});
  ASSERT_TRUE(save_relay_link(*app.data, link));

  // Atomic because the fake relay reads it while the test thread changes it.
  std::atomic<bool> refuse = true;
  mailbox.set_post_status([&](const json::Json&) { return refuse ? 500 : 200; });
  queue("codex", codex_request);
  auto sealed = other.seal(codex_request);
  ASSERT_TRUE(sealed) << sealed.error();
  // Both watches use the envelope id "codex", so the id alone cannot tell the two requests apart.
  mailbox.queue("codex", other.device_id(), (*sealed)["nonce"], (*sealed)["ciphertext"]);
  cycle();  // both replies refused: both envelopes come again
  refuse = false;
  cycle();
  // Opens a reply with the key of the watch it is addressed to. A missing reply becomes a text
  // with its index, so two missing ones never pass as equal job ids.
  const auto job_for = [&](std::size_t index) {
    const auto posted = request_replies();
    if (posted.size() <= index) {
      return json::Json("missing reply " + std::to_string(index));
    }
    const auto& watch_of_reply = posted[index]["recipient_id"] == "watch-1" ? watch : other;
    auto reply = watch_of_reply.open(posted[index]);
    EXPECT_TRUE(reply) << reply.error();
    return reply ? (*reply)["jobId"] : json::Json();
  };
  // Replies 0 and 1 are the refused ones of the first cycle; 2 and 3 repeat them in the same
  // order.
  ASSERT_EQ(request_replies().size(), 4u);
  EXPECT_EQ(job_for(2), job_for(0));
  EXPECT_EQ(job_for(3), job_for(1));
  EXPECT_NE(job_for(0), job_for(1));
  EXPECT_EQ(app.state.jobs.lock()->size(), 2u);

  // The relay's numbering starts again: the acknowledged id is free for a new request.
  queue("codex", codex_request);
  cycle();
  ASSERT_EQ(request_replies().size(), 5u);
  EXPECT_TRUE(job_for(4).is_string());
  // The acknowledgement made the loop forget the first reply. Had it been kept, this request would
  // get the old job id and no third job.
  EXPECT_NE(job_for(4), job_for(0));
  EXPECT_EQ(app.state.jobs.lock()->size(), 3u);
}

TEST_F(RelayCodexTest, AnEnvelopeThatThrowsSkipsNeitherTheBatchNorTheClockStep) {
  approve_template("quiet");
  // The runner starts; starting the job's follower throws out of the codex request.
  const auto runner_launcher = context.jobs.launch;
  // The count lives in the lambda, which is why it is mutable. Launch 1 is the job's runner and
  // goes through; launch 2 is its follower and throws, so the codex envelope gets neither a reply
  // nor an acknowledgement.
  context.jobs.launch = [&, launches = 0](std::function<void()> task) mutable -> Status {
    if (++launches == 2) {
      throw std::runtime_error("no room for a follower");
    }
    return runner_launcher(std::move(task));
  };
  relay.respond("GET", "/v1/clocks?cursor=0", 200, R"({"items":[]})");
  queue("codex", codex_request);
  queue("status", {{"kind", "status"}});
  EXPECT_EQ(cycle(), 9ms);
  const auto replies = request_replies();
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0]["envelope_id"], "reply-status");
  EXPECT_EQ(mailbox.acknowledged(), std::vector<std::string>{"status"});
  EXPECT_EQ(relay.requests().back().path, "/v1/clocks?cursor=0");
}

TEST_F(RelayLoopTest, AnErrorStatusThatCarriesEnvelopesIsProcessed) {
  // The cycle goes by the envelopes in the body, not by the status of the fetch.
  serve_envelopes(500, json::Json::array({listed_envelope("env-1", {{"kind", "status"}})}));
  cycle();
  EXPECT_EQ(posted_paths(), (std::vector<std::string>{"/v1/envelopes", "/v1/envelopes/env-1/ack"}));
}

TEST_F(RelayLoopTest, AtMostTheAskedForEnvelopesAreHandled) {
  json::Json envelopes = json::Json::array();
  // The fetch asks for 10, but this relay hands over 12. The last two must get no reply in this
  // cycle.
  for (int i = 0; i < 12; ++i) {
    envelopes.push_back(listed_envelope("env-" + std::to_string(i), {{"kind", "status"}}));
  }
  serve_envelopes(200, envelopes);
  cycle();
  EXPECT_EQ(std::ranges::count(posted_paths(), std::string("/v1/envelopes")), 10);
}

// A watch linked with an empty device id: its envelopes carry no sender and get no reply, but
// are acknowledged.
TEST_F(RelayLoopTest, AnEmptySenderIsAcknowledgedWithoutAReply) {
  // The envelope's empty sender matches this id, so its secret is found and the request can be
  // opened.
  link.watches[0].deviceId = "";
  ASSERT_TRUE(save_relay_link(*app.data, link));
  // The pause shows in the application's state, so the effect of the request can be checked
  // without a reply.
  auto sealed = watch.seal({{"kind", "stop_all"}});
  ASSERT_TRUE(sealed) << sealed.error();
  mailbox.queue("env-1", "", (*sealed)["nonce"], (*sealed)["ciphertext"]);
  cycle();
  EXPECT_TRUE(app.state.paused.load()) << "the request was performed";
  EXPECT_TRUE(mailbox.posted().empty());
  EXPECT_EQ(mailbox.acknowledged(), std::vector<std::string>{"env-1"});
}

TEST_F(RelayLoopTest, PairingFinishedInACycleFetchesInThatCycle) {
  auto pair = platform::p256_generate();
  ASSERT_TRUE(pair) << pair.error();
  // Gives the watch its new shared secret, and so must come before queue(), which seals with it.
  // The cycle has to reach the same secret from the stored private key and the public key in the
  // pairing status.
  ASSERT_TRUE(watch.link_with(encode_public_key(*pair)));
  auto pending = link;
  pending.watches.clear();
  pending.sharedSecret.clear();
  pending.pairingId = "pair-1";
  pending.pairingPrivateKey = encode_private_scalar(*pair);
  ASSERT_TRUE(save_relay_link(*app.data, pending));
  relay.respond("GET", "/v1/pair/status/pair-1", 200,
                json::dump({{"watch_public_key", watch.public_key()},
                            {"watch_device_id", watch.device_id()}}));
  queue("env-1", {{"kind", "status"}});

  // 9ms and not the 8ms of a pending pairing: the cycle stored the new watch and went on to fetch.
  EXPECT_EQ(cycle(), 9ms);
  EXPECT_EQ(mailbox.acknowledged(), std::vector<std::string>{"env-1"});
  EXPECT_EQ(opened_reply(0)["status"], "Mac connected");
  auto stored = relay_link(*app.data);
  ASSERT_TRUE(stored) << stored.error();
  ASSERT_EQ(stored->watches.size(), 1u);
  EXPECT_EQ(stored->watches[0].sharedSecret, watch.shared_secret());
}

TEST_F(RelayLoopTest, StartedCodexRepliesAreBoundedAndForgotten) {
  using Key = StartedCodexReplies::Key;
  StartedCodexReplies replies(2);
  replies.remember({"w", "a"}, {{"jobId", "1"}});
  replies.remember({"w", "b"}, {{"jobId", "2"}});
  // With room for two, this repeat neither replaces the reply nor makes it newer. The first key
  // stays the oldest, so adding "c" drops "a" and keeps "b".
  replies.remember({"w", "a"}, {{"jobId", "other"}});
  EXPECT_EQ((*replies.find(Key{"w", "a"}))["jobId"], "1");
  // The same envelope id from another sender is a different key.
  EXPECT_EQ(replies.find(Key{"v", "a"}), nullptr);
  replies.remember({"w", "c"}, {{"jobId", "3"}});
  EXPECT_EQ(replies.find(Key{"w", "a"}), nullptr);
  EXPECT_NE(replies.find(Key{"w", "b"}), nullptr);
  replies.forget({"w", "b"});
  EXPECT_EQ(replies.find(Key{"w", "b"}), nullptr);
  // After "b" is forgotten only "c" is left, so "d" fits without pushing it out.
  replies.remember({"w", "d"}, {{"jobId", "4"}});
  EXPECT_NE(replies.find(Key{"w", "c"}), nullptr) << "a forgotten reply frees its place";
}

// The relay misbehaves in every way for 200 cycles: the loop keeps going, never acknowledges an
// envelope whose reply was not accepted, and never crashes.
TEST_F(RelayLoopTest, SurvivesAMisbehavingRelay) {
  queue("steady", {{"kind", "status"}});
  std::atomic<int> request_count{0};
  relay.set_handler([&](const test_support::RecordedRequest& request) -> std::optional<FakeReply> {
    // Counts every request whatever its path. Turns 0 to 4 of each seven misbehave, and turns 5
    // and 6 reach the default branch.
    const int n = request_count++;
    switch (n % 7) {
      case 0:
        // The status is good but the JSON breaks off, so the failure comes only when the body is
        // parsed.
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
    // The search takes any acknowledgement at all as a failure.
    if (request.path.ends_with("/ack")) {
      acknowledged_without_acceptance = true;
    }
  }
  EXPECT_FALSE(acknowledged_without_acceptance.load());
  EXPECT_GT(request_count.load(), 200);
}

TEST_F(RelayLoopTest, LoopStopsWhenAsked) {
  std::jthread loop([this](std::stop_token stop) { relay_loop(context, stop); });
  // An idle cycle makes two requests, one for envelopes and one for clocks, so a third means that
  // the loop has gone round again.
  ASSERT_TRUE(relay.wait_for_requests(3, 5s));
  // The jthread joins when it goes out of scope, so the test ends only if relay_loop returns after
  // this request.
  loop.request_stop();
}

}  // namespace
}  // namespace halvorine::relay

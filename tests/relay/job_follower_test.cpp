/*
 * Runs the job follower on its own thread and checks what it sends to a watch and records in the
 * chat while a test changes the job. The job map, guarded by a lock, is the channel between the
 * two: tests write a state and the follower polls it. Messages travel sealed through a fake relay
 * into a mailbox, where a simulated watch opens them. The follower ends once the job has a final
 * status or is gone.
 */
#include "relay/job_follower.h"

#include <gtest/gtest.h>

#include <thread>

#include "app/app_contexts.h"
#include "data/relay_link.h"
#include "support/fake_relay.h"
#include "support/memory_secret_store.h"
#include "support/relay_mailbox.h"
#include "support/simulated_watch.h"
#include "support/temp_dir.h"

namespace halvorine::relay {
namespace {

using namespace std::chrono_literals;

class JobFollowerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto secret = watch.make_shared_secret();
    ASSERT_TRUE(secret) << secret.error();
    // The link must hold the watch's id with the same secret the watch itself uses, or the watch
    // could not open what the follower sends.
    RelayLink link{relay.url(), "mac", "tok",
                   "route",     "",    {},
                   {},          {},    {{watch.device_id(), "Wrist", *secret, 1}},
                   true};
    ASSERT_TRUE(save_relay_link(*app.data, link));
  }

  // Replaces the whole entry under the lock, so the follower sees a status together with its own
  // output and not a mix of two states.
  void set_job(const std::string& status, const std::string& output) {
    auto jobs = app.state.jobs.lock();
    (*jobs)["job"] = AgentJob{"job", "p", "/w", status, output, 1, std::nullopt};
  }

  // The follower gets no stop token, so joining waits until it ends by itself. Tests therefore set
  // a final status, or leave the job out, before they join.
  std::jthread follow() {
    return std::jthread([this] { notify_remote_job(context, "job", "watch-1", 42, "Fix"); });
  }

  // Envelope ids tell the kinds of message apart: `progress-` for updates on the way and `job-job`
  // for the final one of this job. An envelope that cannot be opened fails the test but still adds
  // a null, so the count stays right.
  std::vector<json::Json> opened(const std::string& prefix) {
    std::vector<json::Json> values;
    for (const auto& envelope : mailbox.posted()) {
      if (envelope["envelope_id"].get<std::string>().starts_with(prefix)) {
        auto value = watch.open(envelope);
        EXPECT_TRUE(value) << value.error();
        values.push_back(value ? *value : json::Json());
      }
    }
    return values;
  }

  // Gives an empty list both when the store cannot be loaded and when it has no conversation, so
  // callers check the size before they index.
  std::vector<ConversationMessage> pebble_chat() {
    auto store = load_conversation_store(*app.data);
    if (!store || store->conversations.empty()) {
      return {};
    }
    return store->conversations[0].messages;
  }

  testing::TempDir dir;
  Application app{
      std::make_unique<LocalData>(dir.path(), std::make_shared<testing::MemorySecretStore>())};
  test_support::FakeRelay relay;
  test_support::RelayMailbox mailbox{relay};
  test_support::SimulatedWatch watch{"watch-1"};
  // Polling every 5 ms keeps the tests short, and a gap of 0 turns off the wait between progress
  // messages unless a test sets one. It is built from `app`, which must be declared first.
  RelayContext context =
      relay_context(app, RelayTimings{.follower_look = 5ms, .follower_progress_gap = 0ms});
};

TEST_F(JobFollowerTest, SilentJobEndsWithTheStatusSentence) {
  set_job("running", "");
  auto follower = follow();
  std::this_thread::sleep_for(50ms);
  // Output of nothing but white space counts as none, so the sentence for the status serves as
  // both progress and reply.
  set_job("completed", "  \n ");
  follower.join();
  EXPECT_TRUE(opened("progress-").empty());
  const auto final_messages = opened("job-job");
  ASSERT_EQ(final_messages.size(), 1u);
  EXPECT_EQ(final_messages[0], json::Json({{"jobId", "job"},
                                           {"progress", "Task completed."},
                                           {"reply", "Task completed."},
                                           {"requestId", 42},
                                           {"retryable", false},
                                           {"state", "completed"},
                                           {"status", "Codex finished"},
                                           {"title", "Fix"}}));
  const auto chat = pebble_chat();
  ASSERT_EQ(chat.size(), 1u);
  EXPECT_EQ(chat[0].content, "Task completed.");
  EXPECT_EQ(chat[0].jobId, "job");
}

TEST_F(JobFollowerTest, ProgressOnlyWhenTheTailChangesAndIsNotBlank) {
  set_job("running", "first");
  auto follower = follow();
  ASSERT_TRUE(mailbox.wait_until([&] { return opened("progress-").size() == 1; }, 5s));
  // The follower's look waits on the lock held here, so each state is seen before the next;
  // the message that follows them shows that none of them sent anything.
  const auto hold_until_looked = [&](const std::string& output) {
    set_job("running", output);
    // Each round blocks the follower for two polling intervals and then leaves the lock free for
    // two more, so a follower that was waiting gets its look.
    for (int looks = 0; looks < 3; ++looks) {
      {
        auto jobs = app.state.jobs.lock();
        std::this_thread::sleep_for(context.timings.follower_look * 2);
      }
      std::this_thread::sleep_for(context.timings.follower_look * 2);
    }
  };
  hold_until_looked("first");
  // These 300 characters end in 220 spaces. The tail is blank only if progress takes no more than
  // those 220, which is less than the 280 characters of a final reply.
  hold_until_looked(std::string(80, 'x') + std::string(220, ' '));
  set_job("running", "second");
  ASSERT_TRUE(mailbox.wait_until([&] { return opened("progress-").size() == 2; }, 5s));
  // The last 280 of these 400 characters start at index 120, inside the run of `b`, so no `a` may
  // appear in the reply.
  const std::string long_output = std::string(100, 'a') + std::string(300, 'b');
  set_job("failed", long_output);
  follower.join();
  const auto progress = opened("progress-");
  ASSERT_EQ(progress.size(), 2u) << "neither unchanged output nor a blank tail is sent";
  EXPECT_EQ(progress[0]["progress"], "first");
  EXPECT_EQ(progress[0]["retryable"], true);
  EXPECT_EQ(progress[1]["progress"], "second");
  const auto final_messages = opened("job-job");
  ASSERT_EQ(final_messages.size(), 1u);
  EXPECT_EQ(final_messages[0]["reply"], long_output.substr(long_output.size() - 280));
  EXPECT_EQ(final_messages[0]["status"], "Codex stopped");
  EXPECT_EQ(final_messages[0]["retryable"], true);
}

TEST_F(JobFollowerTest, ProgressWaitsOutTheGapAndThenSendsTheNewestTail) {
  // Far longer than the test needs to change the output twice, however loaded the machine.
  context.timings.follower_progress_gap = 3000ms;
  set_job("running", "first");
  auto follower = follow();
  ASSERT_TRUE(mailbox.wait_until([&] { return mailbox.posted().size() == 1; }, 10s));
  // The first message has just gone out, so this text falls within the gap and is overwritten
  // before the gap ends. The 100 ms give the follower several looks at it.
  set_job("running", "second");
  std::this_thread::sleep_for(100ms);
  set_job("running", "third");
  ASSERT_TRUE(mailbox.wait_until([&] { return mailbox.posted().size() == 2; }, 10s));
  // Set only after the second post has arrived, because ending the job sooner could leave the
  // newest progress unsent.
  set_job("completed", "done");
  follower.join();
  const auto progress = opened("progress-");
  ASSERT_EQ(progress.size(), 2u);
  EXPECT_EQ(progress[0]["progress"], "first");
  EXPECT_EQ(progress[1]["progress"], "third") << "\"second\" came within the gap";
}

TEST_F(JobFollowerTest, RefusedProgressIsTriedAgainAndTheFinalIsStillRecorded) {
  mailbox.set_post_status([](const json::Json&) { return 500; });
  set_job("running", "working");
  auto follower = follow();
  // The output never changes here, so accepted progress would have been posted once. Three posts
  // show that a refused tail is not remembered as sent.
  ASSERT_TRUE(mailbox.wait_until([&] { return mailbox.posted().size() >= 3; }, 5s));
  set_job("cancelled", "working");
  follower.join();
  EXPECT_EQ(opened("job-job").size(), 1u);
  // The chat entry is stored locally and does not depend on the relay accepting the final message.
  const auto chat = pebble_chat();
  ASSERT_EQ(chat.size(), 1u);
  EXPECT_EQ(chat[0].status, "cancelled");
}

TEST_F(JobFollowerTest, VanishedJobEndsWithoutAMessage) {
  // No job was set, so the follower finds nothing to follow and returns, leaving neither a message
  // nor a chat entry.
  auto follower = follow();
  follower.join();
  EXPECT_TRUE(mailbox.posted().empty());
  EXPECT_TRUE(pebble_chat().empty());
}

TEST_F(JobFollowerTest, DeliveryNeedsALinkedWatch) {
  EXPECT_FALSE(deliver_watch_update(*app.data, "stranger", "x", {{"a", 1}}));
  EXPECT_TRUE(deliver_watch_update(*app.data, "watch-1", "x", {{"a", 1}}));
  // A 409 from the relay counts as delivered, unlike the 500 above, after which progress is sent
  // again.
  mailbox.set_post_status([](const json::Json&) { return 409; });
  EXPECT_TRUE(deliver_watch_update(*app.data, "watch-1", "y", {{"a", 1}}));
}

}  // namespace
}  // namespace halvorine::relay

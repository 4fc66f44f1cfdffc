/*
 * Checks how exchanges from a watch are recorded in the same store as the desktop conversations.
 * append_pebble_exchange reads the store, finds or creates the conversation named "pebble-" plus
 * the device id, adds the question and the answer unless they are blank, keeps the newest 200
 * messages and writes the store back. The tests then read the result through the ordinary
 * conversation functions. The last test runs it beside save_conversation on several threads, since
 * both rewrite the same store.
 */
#include "assistant/pebble_chat.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "assistant/assistant_fixture.h"
#include "assistant/conversations.h"
#include "common/clock.h"
#include "common/unicode.h"
#include "data/private_store.h"

namespace halvorine {
namespace {

class PebbleChatTest : public testing::AssistantTest {
 protected:
  // Takes the bare device id and adds the prefix itself. If loading fails, the test is marked as
  // failed and an empty conversation is returned, so the caller never reads a value that is not
  // there.
  Conversation watch_conversation(const std::string& device_id) {
    auto conversation = load_conversation(data, "pebble-" + device_id);
    EXPECT_TRUE(conversation) << conversation.error();
    return conversation ? *conversation : Conversation{};
  }
};

TEST_F(PebbleChatTest, TheFirstExchangeCreatesTheWatchConversationAtTheEnd) {
  ASSERT_TRUE(save_conversation(data, {"desk", "Desk", 0, 0, {}}));
  const auto before = now();
  // The origin "ollama" belongs to the answer alone; the question is marked "pebble". Both
  // messages get the same creation time, so their order rests on their place in the list.
  ASSERT_TRUE(append_pebble_exchange(data, "w1", "  What time is it? ", "\nNoon.\n", "ollama",
                                     std::nullopt, "completed"));
  const auto store = *load_conversation_store(data);
  ASSERT_EQ(store.conversations.size(), 2u);
  const auto& conversation = store.conversations[1];
  EXPECT_EQ(conversation.id, "pebble-w1");
  EXPECT_EQ(conversation.title, "Pebble chat");
  EXPECT_GE(conversation.createdAt, before);
  EXPECT_EQ(conversation.updatedAt, conversation.createdAt);
  ASSERT_EQ(conversation.messages.size(), 2u);
  const auto& asked = conversation.messages[0];
  const auto& told = conversation.messages[1];
  EXPECT_EQ(asked.role, "user");
  EXPECT_EQ(asked.content, "What time is it?");
  EXPECT_EQ(asked.origin, "pebble");
  EXPECT_EQ(asked.status, "completed");
  EXPECT_EQ(asked.jobId, std::nullopt);
  EXPECT_EQ(told.role, "assistant");
  EXPECT_EQ(told.content, "Noon.");
  EXPECT_EQ(told.origin, "ollama");
  EXPECT_EQ(told.createdAt, asked.createdAt);
  EXPECT_EQ(asked.id.size(), 36u);
  EXPECT_NE(asked.id, told.id);
}

TEST_F(PebbleChatTest, BlankTextsAddNothingButStillTouchTheConversation) {
  // Written directly to the store so that the times 3 and 4 are known; save_conversation would
  // replace the updatedAt. The title shows that an existing conversation keeps its own name.
  ASSERT_TRUE(save_conversation_store(data, {1, {{"pebble-w1", "Mine now", 3, 4, {}}}}));
  ASSERT_TRUE(
      append_pebble_exchange(data, "w1", "", "Task finished.", "codex", "job-1", "completed"));
  // With both texts blank no message is added, so the count stays at one and the status "failed"
  // is not stored anywhere.
  ASSERT_TRUE(append_pebble_exchange(data, "w1", "  ", "\n ", "codex", "job-1", "failed"));
  const auto conversation = watch_conversation("w1");
  EXPECT_EQ(conversation.title, "Mine now");
  EXPECT_EQ(conversation.createdAt, 3u);
  EXPECT_GT(conversation.updatedAt, 4u);
  ASSERT_EQ(conversation.messages.size(), 1u);
  EXPECT_EQ(conversation.messages[0].role, "assistant");
  EXPECT_EQ(conversation.messages[0].jobId, "job-1");

  // Even an exchange without any text creates the conversation for a new device.
  ASSERT_TRUE(append_pebble_exchange(data, "w2", " ", " ", "cloud", std::nullopt, "completed"));
  EXPECT_TRUE(watch_conversation("w2").messages.empty());
}

TEST_F(PebbleChatTest, LongTextsAreCutToCharactersAndStaySavable) {
  // The two texts meet different limits. The letters stop at 16000 characters, which are also
  // 16000 bytes, while the wide text is stopped by the 32000 bytes allowed for a saved message:
  // 32000 / 4 = 8000 characters.
  const std::string ascii = " " + std::string(20000, 'a') + " ";
  std::string wide;
  for (int i = 0; i < 20000; ++i) {
    wide += "\xF0\x9F\x98\x80";
  }
  ASSERT_TRUE(append_pebble_exchange(data, "w1", wide, ascii, "cloud", std::nullopt, "completed"));
  auto conversation = watch_conversation("w1");
  ASSERT_EQ(conversation.messages.size(), 2u);
  EXPECT_EQ(conversation.messages[1].content, std::string(16000, 'a'));
  // 16000 four-byte characters would be 64000 bytes: the saved message limit cuts it to 8000.
  EXPECT_EQ(conversation.messages[0].content.size(), 32000u);
  EXPECT_EQ(unicode::count_scalars(conversation.messages[0].content), 8000u);
  // Saving the conversation again shows that the cut contents pass the check in save_conversation,
  // which refuses long messages instead of cutting them.
  EXPECT_TRUE(save_conversation(data, conversation));
}

TEST_F(PebbleChatTest, KeepsTheNewest200Messages) {
  Conversation full{"pebble-w1", "Pebble chat", 1, 1, {}};
  for (int i = 0; i < 200; ++i) {
    full.messages.push_back(
        {std::to_string(i), "user", std::to_string(i), 1, "completed", "pebble", std::nullopt});
  }
  ASSERT_TRUE(save_conversation_store(data, {1, {full}}));
  // 200 stored messages and two new ones make 202, so "0" and "1" are dropped. "2" moves to index
  // 0, "199" to 197, and the new pair takes 198 and 199.
  ASSERT_TRUE(append_pebble_exchange(data, "w1", "new question", "new answer", "cloud",
                                     std::nullopt, "completed"));
  const auto conversation = watch_conversation("w1");
  ASSERT_EQ(conversation.messages.size(), 200u);
  EXPECT_EQ(conversation.messages[0].content, "2");
  EXPECT_EQ(conversation.messages[197].content, "199");
  EXPECT_EQ(conversation.messages[199].content, "new answer");
}

TEST_F(PebbleChatTest, AStoreThatCannotBeReadIsNotWritten) {
  testing::write_text_file(dir.path() / kConversationStoreFile, "damaged");
  const auto appended =
      append_pebble_exchange(data, "w1", "q", "a", "cloud", std::nullopt, "completed");
  ASSERT_FALSE(appended);
  EXPECT_EQ(appended.error(), "Private store is corrupted");
  // The file must stay as it was: starting over with an empty store would replace the old data
  // with this one exchange.
  EXPECT_EQ(testing::read_text_file(dir.path() / kConversationStoreFile), "damaged");
}

// Saves from the interface and records from watches interleave on several threads; each one
// reads, changes and writes the whole store, so without one lock around every cycle some of
// them would be lost.
TEST_F(PebbleChatTest, ConcurrentSavesAndWatchRecordsAllSurvive) {
  constexpr int kWatches = 3;
  constexpr int kExchangesPerWatch = 15;
  constexpr int kDesktopSaves = 20;
  std::vector<std::thread> threads;
  for (int w = 0; w < kWatches; ++w) {
    // w is captured by value because the loop changes it while the threads run. Each watch has a
    // single thread, so its own questions must be stored in order, however the threads interleave.
    threads.emplace_back([this, w] {
      for (int i = 0; i < kExchangesPerWatch; ++i) {
        EXPECT_TRUE(append_pebble_exchange(data, "w" + std::to_string(w),
                                           "question " + std::to_string(i), "answer", "cloud",
                                           std::nullopt, "completed"));
      }
    });
  }
  threads.emplace_back([this] {
    for (int i = 0; i < kDesktopSaves; ++i) {
      EXPECT_TRUE(save_conversation(data, {"desk-" + std::to_string(i), "Desk", 0, 0, {}}));
    }
  });
  // Replaces the one conversation "open" again and again. A single thread does this in order, so
  // the last draft, 19, must be the one that remains.
  threads.emplace_back([this] {
    for (int i = 0; i < kDesktopSaves; ++i) {
      EXPECT_TRUE(
          save_conversation(data, {"open",
                                   "Open chat",
                                   0,
                                   0,
                                   {{std::to_string(i), "user", "draft " + std::to_string(i), 1,
                                     "completed", "mac", std::nullopt}}}));
    }
  });
  // All writers must finish before the store is read. A std::thread that is still joinable when
  // destroyed would also end the program.
  for (auto& thread : threads) {
    thread.join();
  }

  auto listed = list_conversations(data);
  ASSERT_TRUE(listed) << listed.error();
  std::set<std::string> ids;
  for (const auto& conversation : *listed) {
    ids.insert(conversation.id);
  }
  // 3 watches, 20 desktop saves and the "open" conversation make 24 ids.
  EXPECT_EQ(ids.size(), static_cast<std::size_t>(kWatches + kDesktopSaves + 1));
  for (int i = 0; i < kDesktopSaves; ++i) {
    EXPECT_TRUE(ids.contains("desk-" + std::to_string(i))) << i;
  }
  for (int w = 0; w < kWatches; ++w) {
    const auto conversation = watch_conversation("w" + std::to_string(w));
    // 15 exchanges give 30 messages, with the questions at the even indexes. Raising
    // kExchangesPerWatch above 100 would run into the limit of 200 messages and break this check.
    ASSERT_EQ(conversation.messages.size(), 2u * kExchangesPerWatch) << w;
    for (int i = 0; i < kExchangesPerWatch; ++i) {
      EXPECT_EQ(conversation.messages[2 * i].content, "question " + std::to_string(i));
    }
  }
  EXPECT_EQ(load_conversation(data, "open")->messages.at(0).content, "draft 19");
}

}  // namespace
}  // namespace halvorine

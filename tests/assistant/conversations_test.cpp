/*
 * Exercises the stored list of conversations: save, list, load, rename, delete and clear all work
 * on one store kept under the fixture's data. Tests fill it through save_conversation, which fills
 * in ids, titles and times, or through save_conversation_store, which keeps records as given and
 * so allows duplicate ids and fixed times. Reading the store back then shows what was really
 * written, not just what a call returned.
 */
#include "assistant/conversations.h"

#include <gtest/gtest.h>

#include "assistant/assistant_fixture.h"
#include "common/clock.h"
#include "common/unicode.h"
#include "data/private_store.h"

namespace halvorine {
namespace {

// Fills in valid values for everything but role and content. The id must be built from content
// before content is moved away; this holds because the elements of a braced list are evaluated
// from left to right.
ConversationMessage message(std::string role, std::string content) {
  return {"m-" + content.substr(0, 8),
          std::move(role),
          std::move(content),
          5,
          "completed",
          "mac",
          std::nullopt};
}

class ConversationsTest : public testing::AssistantTest {
 protected:
  // Uses EXPECT because ASSERT contains a plain return and cannot stand in a function that returns
  // a value. The empty store on failure avoids reading a value that is not there.
  ConversationStore stored() {
    auto store = load_conversation_store(data);
    EXPECT_TRUE(store) << store.error();
    return store ? *store : ConversationStore{};
  }
};

TEST_F(ConversationsTest, SaveGivesAnEmptyIdAUuidAndReplacesInPlaceLater) {
  ASSERT_TRUE(save_conversation(data, {"first", "One", 1, 1, {}}));
  const auto before = now();
  // A createdAt of 0 counts as unset and becomes the current time, while the 42 given further down
  // is kept. The caller's updatedAt, here 99, is never taken over.
  auto saved = save_conversation(data, {"", "  Trip  ", 0, 99, {message("user", "hi")}});
  ASSERT_TRUE(saved) << saved.error();
  // A UUID in text form has 36 characters. Index 14 (8 + 1 + 4 + 1) is the version digit, and 4
  // marks a random UUID.
  EXPECT_EQ(saved->id.size(), 36u);
  EXPECT_EQ(saved->id[14], '4');
  EXPECT_EQ(saved->title, "Trip");
  EXPECT_GE(saved->createdAt, before);
  EXPECT_GE(saved->updatedAt, before);
  EXPECT_NE(saved->updatedAt, 99u);

  auto again = *saved;
  again.title = "Trip to Oslo";
  again.createdAt = 42;
  again.messages.push_back(message("assistant", "hello"));
  ASSERT_TRUE(save_conversation(data, again));
  const auto store = stored();
  ASSERT_EQ(store.conversations.size(), 2u);
  EXPECT_EQ(store.conversations[0].id, "first");
  EXPECT_EQ(store.conversations[1].title, "Trip to Oslo");
  EXPECT_EQ(store.conversations[1].createdAt, 42u);
  EXPECT_EQ(store.conversations[1].messages.size(), 2u);

  // A blank id is an id like any other.
  auto blank = save_conversation(data, {" ", "", 0, 0, {}});
  ASSERT_TRUE(blank);
  EXPECT_EQ(blank->id, " ");
  EXPECT_EQ(blank->title, "New conversation");
}

TEST_F(ConversationsTest, TitlesAreTrimmedAndCutByCharacters) {
  std::string long_title = "   ";
  for (int i = 0; i < 100; ++i) {
    long_title += "\u00e9";
  }
  // Trimming comes before the cut; otherwise the three leading spaces would use up part of the 80
  // and leave 77 characters. Each letter takes two bytes, so the limit cannot be one of bytes.
  auto saved = save_conversation(data, {"c", long_title, 0, 0, {}});
  ASSERT_TRUE(saved);
  EXPECT_EQ(unicode::count_scalars(saved->title), 80u);
  EXPECT_EQ(saved->title.substr(0, 2), "\u00e9");
  EXPECT_EQ(save_conversation(data, {"d", " \u3000\n", 0, 0, {}})->title, "New conversation");
}

// The cut keeps the front of the list and drops the tail, unlike append_pebble_exchange, which
// drops the oldest messages.
TEST_F(ConversationsTest, KeepsTheFirst200MessagesAndChecksOnlyThose) {
  Conversation conversation{"c", "t", 0, 0, {}};
  for (int i = 0; i < 250; ++i) {
    conversation.messages.push_back(message("user", std::to_string(i)));
  }
  conversation.messages[200].role = "tool";  // dropped, so never checked
  auto saved = save_conversation(data, conversation);
  ASSERT_TRUE(saved) << saved.error();
  ASSERT_EQ(saved->messages.size(), 200u);
  EXPECT_EQ(saved->messages.back().content, "199");
  EXPECT_EQ(stored().conversations[0].messages.size(), 200u);
}

TEST_F(ConversationsTest, RefusesInvalidMessagesWithoutWriting) {
  ASSERT_TRUE(save_conversation(data, {"kept", "t", 0, 0, {}}));
  const auto before = stored();
  // Roles must match exactly, so "User" fails as "tool" does. The last entry is one byte over the
  // 32000 byte limit.
  const std::vector<ConversationMessage> invalid = {
      message("tool", "x"),
      message("User", "x"),
      message("", "x"),
      message("user", std::string(32001, 'a')),
  };
  for (const auto& bad : invalid) {
    Conversation conversation{"new", "t", 0, 0, {message("user", "ok")}};
    // Nine valid system messages stand before the bad one, so the check has to reach the end of
    // the list. The system role is allowed in storage, although prompts leave it out.
    conversation.messages.insert(conversation.messages.end(), 9, message("system", "fine"));
    conversation.messages.push_back(bad);
    const auto saved = save_conversation(data, conversation);
    ASSERT_FALSE(saved) << bad.role;
    EXPECT_EQ(saved.error(), "Conversation contains an invalid message");
  }
  // The comparison covers the whole store, so neither "new" nor a part of it may have been
  // written.
  EXPECT_EQ(stored(), before);
  // 8000 characters of four bytes are 32000 bytes, the largest content that is accepted.
  std::string multibyte;
  for (int i = 0; i < 8000; ++i) {
    multibyte += "\xF0\x9F\x98\x80";
  }
  EXPECT_TRUE(save_conversation(data, {"new", "t", 0, 0, {message("assistant", multibyte)}}));
}

TEST_F(ConversationsTest, ListIsNewestFirstWithTiesInStoredOrder) {
  ASSERT_TRUE(save_conversation_store(data, {1,
                                             {{"a", "A", 1, 10, {}},
                                              {"b", "B", 1, 30, {}},
                                              {"c", "C", 1, 10, {}},
                                              {"d", "D", 1, 20, {}},
                                              {"e", "E", 1, 30, {}}}}));
  auto listed = list_conversations(data);
  ASSERT_TRUE(listed) << listed.error();
  std::string order;
  for (const auto& conversation : *listed) {
    order += conversation.id;
  }
  // The times sort as 30, 30, 20, 10, 10. Equal times keep their stored order, b before e and a
  // before c, so the sort has to be stable.
  EXPECT_EQ(order, "bedac");
  EXPECT_TRUE(list_conversations(data));
}

TEST_F(ConversationsTest, LoadAndRenameFindTheFirstMatch) {
  ASSERT_TRUE(save_conversation_store(
      data, {1, {{"x", "First", 1, 1, {}}, {"x", "Second", 1, 1, {}}, {"X", "Other", 1, 1, {}}}}));
  EXPECT_EQ(load_conversation(data, "x")->title, "First");
  EXPECT_EQ(load_conversation(data, "y").error(), "Conversation not found");

  // The title is blank as well, so this error shows that the conversation is looked up before the
  // title is checked.
  EXPECT_EQ(rename_conversation(data, "y", "  ").error(), "Conversation not found");
  EXPECT_EQ(rename_conversation(data, "x", " \n ").error(), "Conversation title cannot be empty");
  EXPECT_EQ(stored().conversations[0].title, "First");

  const auto before = now();
  auto renamed = rename_conversation(data, "x", "  Renamed  ");
  ASSERT_TRUE(renamed) << renamed.error();
  EXPECT_EQ(renamed->title, "Renamed");
  EXPECT_GE(renamed->updatedAt, before);
  const auto store = stored();
  EXPECT_EQ(store.conversations[0].title, "Renamed");
  EXPECT_EQ(store.conversations[1].title, "Second");
  EXPECT_EQ(store.conversations[2].title, "Other");
}

TEST_F(ConversationsTest, DeleteRemovesEveryMatchAndClearNeedsNoReadableStore) {
  ASSERT_TRUE(save_conversation_store(
      data, {1, {{"x", "A", 1, 1, {}}, {"y", "B", 1, 1, {}}, {"x", "C", 1, 1, {}}}}));
  ASSERT_TRUE(delete_conversation(data, "x"));
  ASSERT_EQ(stored().conversations.size(), 1u);
  // Deleting an id that is not stored succeeds and changes nothing.
  ASSERT_TRUE(delete_conversation(data, "unknown"));
  EXPECT_EQ(stored().conversations.size(), 1u);

  // A damaged file stops the operations that must read the store before they can act. Clearing
  // puts an empty store in place without reading the old one, so it still works and makes the
  // store usable again.
  testing::write_text_file(dir.path() / kConversationStoreFile, "damaged");
  EXPECT_EQ(list_conversations(data).error(), "Private store is corrupted");
  EXPECT_EQ(delete_conversation(data, "y").error(), "Private store is corrupted");
  EXPECT_EQ(save_conversation(data, {"z", "t", 0, 0, {}}).error(), "Private store is corrupted");
  ASSERT_TRUE(clear_conversations(data));
  EXPECT_EQ(stored(), (ConversationStore{1, {}}));
}

TEST_F(ConversationsTest, KeychainFailuresAreReturnedUnchanged) {
  // The save has to succeed first, so that a store exists by the time the keychain starts to
  // refuse.
  ASSERT_TRUE(save_conversation(data, {"c", "t", 0, 0, {}}));
  secrets->fail_with("The keychain is locked");
  EXPECT_EQ(list_conversations(data).error(), "The keychain is locked");
  EXPECT_EQ(save_conversation(data, {"d", "t", 0, 0, {}}).error(), "The keychain is locked");
  EXPECT_EQ(rename_conversation(data, "c", "n").error(), "The keychain is locked");
}

}  // namespace
}  // namespace halvorine

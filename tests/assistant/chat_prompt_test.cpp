/*
 * Pins how a raw chat becomes the text sent to an assistant. validated_chat filters, trims and
 * caps the messages, and conversation_prompt flattens what is left into one labelled string,
 * refusing the same chats with the same error. The last tests fix the JSON forms of the records
 * that carry chats, replies and memory. Results hold either a value or an error text, so success
 * is asserted before a value is read.
 */
#include "assistant/chat_prompt.h"

#include <gtest/gtest.h>

#include "assistant/chat_records.h"
#include "common/json_record.h"
#include "common/unicode.h"

namespace halvorine {
namespace {

using Chat = std::vector<ChatInput>;

TEST(ValidatedChatTest, KeepsTheNewestUserAndAssistantMessagesTrimmed) {
  struct Case {
    const char* name;
    Chat input;
    Chat expected;
  };
  // In the first case the last two messages are a system one and a user one made only of U+3000
  // and U+00A0. Both are dropped, so "again" becomes the final message and the chat passes.
  const std::vector<Case> cases = {
      {"blank and system messages are skipped, also at the end",
       {{"system", "be nice"},
        {"user", " \n hi \t"},
        {"assistant", "   "},
        {"user", "again"},
        {"system", "late"},
        {"user", "\u3000\u00a0"}},
       {{"user", "hi"}, {"user", "again"}}},
      {"roles compare case-sensitively",
       {{"User", "dropped"}, {"user", "kept"}},
       {{"user", "kept"}}},
      {"white space beyond ASCII is trimmed",
       {{"user", "\u2028\u0085word\u205f"}},
       {{"user", "word"}}},
      {"an assistant message before the last user one stays",
       {{"user", "a"}, {"assistant", "b"}, {"user", "c"}},
       {{"user", "a"}, {"assistant", "b"}, {"user", "c"}}},
  };
  for (const auto& c : cases) {
    auto result = validated_chat(c.input);
    ASSERT_TRUE(result) << c.name << ": " << result.error();
    EXPECT_EQ(*result, c.expected) << c.name;
  }
}

TEST(ValidatedChatTest, RefusesAChatThatDoesNotEndWithAUserMessage) {
  // The ending is judged after filtering: in the last chat the system note is dropped, which
  // leaves the assistant's "answer" at the end.
  const std::vector<Chat> refused = {
      {},
      {{"system", "only system"}},
      {{"user", "  "}, {"assistant", "\n"}},
      {{"user", "question"}, {"assistant", "answer"}},
      {{"user", "question"}, {"assistant", "answer"}, {"system", "note"}},
  };
  for (const auto& chat : refused) {
    const auto result = validated_chat(chat);
    ASSERT_FALSE(result) << chat.size();
    EXPECT_EQ(result.error(), "A user message is required");
  }
}

TEST(ValidatedChatTest, KeepsTheNewest24InOrderAndCutsByCharacters) {
  Chat chat;
  for (int i = 0; i < 30; ++i) {
    chat.push_back({"user", std::to_string(i)});
  }
  // Messages 0 to 29 lose their oldest six, so the front is 30 - 24 = 6.
  auto kept = validated_chat(chat);
  ASSERT_TRUE(kept);
  ASSERT_EQ(kept->size(), 24u);
  EXPECT_EQ(kept->front().content, "6");
  EXPECT_EQ(kept->back().content, "29");

  std::string long_text;
  for (int i = 0; i < 20000; ++i) {
    long_text += "\xF0\x9F\x98\x80";  // four bytes each
  }
  // The leading space shows the order of steps: cutting before trimming would leave 15999
  // characters. The limit counts characters, so 16000 of four bytes each give 64000 bytes.
  auto cut = validated_chat({{"user", " " + long_text}});
  ASSERT_TRUE(cut);
  EXPECT_EQ(unicode::count_scalars(cut->front().content), 16000u);
  EXPECT_EQ(cut->front().content.size(), 64000u);
}

TEST(ConversationPromptTest, FlattensTheChatWithLabelsAndTheStyle) {
  // The same filter runs before the labels are added: the system message disappears and " Hello! "
  // loses its spaces.
  auto prompt = conversation_prompt(
      {{"user", "Hi"}, {"assistant", " Hello! "}, {"system", "x"}, {"user", "Plan a trip"}},
      "concise");
  ASSERT_TRUE(prompt) << prompt.error();
  EXPECT_EQ(*prompt,
            "Continue this conversation and answer the last user message.\n\n"
            "User: Hi\n\nHalvorine: Hello!\n\nUser: Plan a trip\n\n"
            "Response preference: concise. Lead with the direct answer and avoid filler.");

  const auto refused = conversation_prompt({{"assistant", "only me"}}, "concise");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "A user message is required");
}

TEST(ChatRecordsTest, ChatInputReadsObjectsAndPairsOnly) {
  // A pair is positional, role then content, and needs exactly two elements. An object is matched
  // by key and may carry extra fields such as id.
  auto pair = json::read_value<ChatInput>(json::Json::array({"user", "hi"}));
  ASSERT_TRUE(pair);
  EXPECT_EQ(*pair, (ChatInput{"user", "hi"}));
  auto object = json::read_value<ChatInput>({{"role", "user"}, {"content", "hi"}, {"id", 3}});
  ASSERT_TRUE(object);
  EXPECT_FALSE(json::read_value<ChatInput>(json::Json::array({"user"})));
  EXPECT_FALSE(json::read_value<ChatInput>(json::Json::array({"user", "hi", "x"})));
  const auto missing = json::read_value<ChatInput>({{"role", "user"}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "missing field `content`");
}

TEST(ChatRecordsTest, AssistantReplyLeavesAnAbsentSuggestionOut) {
  EXPECT_EQ(json::write_compact(AssistantReply{"Hi", "completed", std::nullopt}),
            R"({"content":"Hi","status":"completed"})");
  EXPECT_EQ(
      json::write_compact(AssistantReply{"Hi", "completed", MemorySuggestion{"# Memory", "s"}}),
      R"({"content":"Hi","status":"completed",)"
      R"("memorySuggestion":{"proposedMarkdown":"# Memory","summary":"s"}})");
  // 18446744073709551615 is 2^64 - 1. It has to be written as an integer, because a double cannot
  // hold it exactly.
  EXPECT_EQ(json::write_compact(MemoryDocument{"m", true, 18446744073709551615ull}),
            R"({"memory":"m","enabled":true,"updatedAt":18446744073709551615})");
}

}  // namespace
}  // namespace halvorine

/*
 * Checks ask_assistant against fake Ollama and relay servers, along with the two helpers that
 * decide on and build a memory rewrite. A local chat costs one Ollama request; if the last message
 * holds a trigger phrase and the memory can be read, a second request asks for a rewritten memory,
 * which is offered only if it looks plausible. Other providers send the chat to the relay, which
 * can supply a suggestion of its own. Trouble with the rewrite costs only the suggestion, while
 * trouble with the chat is the command's error.
 */
#include "assistant/assistant_command.h"

#include <gtest/gtest.h>

#include "assistant/assistant_fixture.h"
#include "support/fake_ollama.h"
#include "support/fake_relay.h"

namespace halvorine {
namespace {

using test_support::FakeOllama;
using test_support::FakeRelay;
using test_support::OllamaReply;

// Repeated word for word, so that a change in the prompt shows up as a failing test. It is spliced
// into raw JSON below and so must hold nothing that JSON would escape.
constexpr const char* kInstruction =
    "Update the supplied Halvorine memory Markdown using only durable identity, preferences, "
    "ongoing work, facts, and instructions from the new message. Never include secrets, "
    "credentials, weather, or transient requests. Preserve the existing headings and return the "
    "complete Markdown only.";

TEST(ShouldSuggestMemoryTest, MatchesTriggerPhrasesInTheLastMessageAsReceived) {
  struct Case {
    std::vector<ChatInput> messages;
    bool expected;
  };
  // Matching is by substring, whatever the role: `remembering` counts as `remember`. Spaces in a
  // phrase count exactly: `never ` matches with its last space kept, but `always` at the end,
  // `always` before a tab and `Working` followed by two spaces do not. Earlier messages are
  // ignored.
  const std::vector<Case> cases = {
      {{}, false},
      {{{"user", "I Prefer tea"}}, true},
      {{{"user", "I keep remembering things"}}, true},
      {{{"user", "MY NAME is Ada"}}, true},
      {{{"user", "i li\u212Ae cats"}}, true},   // KELVIN SIGN lower-cases to k
      {{{"user", "\u0130 like cats"}}, false},  // lower-cases to i and a combining dot
      {{{"user", "I do this always"}}, false},
      {{{"user", "always\ttabs"}}, false},
      {{{"user", "I always do"}}, true},
      {{{"user", "never "}}, true},
      {{{"user", "Working  on it"}}, false},
      {{{"user", "I prefer tea"}, {"assistant", "Noted."}}, false},
      {{{"user", "hi"}, {"system", "my project is Halvorine"}}, true},
      {{{"user", "hi"}, {"user", "   "}}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(should_suggest_memory(c.messages), c.expected)
        << (c.messages.empty() ? "" : c.messages.back().content);
  }
}

TEST(MemoryUpdateRequestTest, BodyIsExact) {
  auto settings = AppSettings::make_default();
  settings.ollamaModel = "qwen3";
  // The keys are expected in alphabetical order, and each \n in the raw strings is the
  // two-character JSON escape.
  EXPECT_EQ(json::dump(memory_update_request(settings, "# Memory\n- tea", "I prefer green tea")),
            std::string(R"({"messages":[{"content":")") + kInstruction +
                R"(","role":"system"},{"content":"Existing memory:\n# Memory\n- tea\n\n)"
                R"(New message:\nI prefer green tea","role":"user"}],"model":"qwen3",)"
                R"("options":{"temperature":0.1},"stream":false})");
}

class AskAssistantTest : public testing::AssistantTest {
 protected:
  void use_provider(const std::string& provider) {
    auto settings = AppSettings::make_default();
    settings.provider = provider;
    // Set for every provider, so that a local request made by mistake would reach the fake and be
    // counted.
    settings.ollamaUrl = ollama.url();
    settings.ollamaModel = "qwen3";
    write_settings(settings);
  }

  Result<AssistantReply> ask(const std::vector<ChatInput>& messages) {
    return ask_assistant(data, paused, messages);
  }

  std::atomic<bool> paused{false};
  FakeOllama ollama;
  FakeRelay relay;
};

TEST_F(AskAssistantTest, PausedRefusesBeforeAnything) {
  use_provider("ollama");
  paused.store(true);
  // The empty chat is there to show that the pause is looked at before the messages are.
  for (const auto& messages : std::vector<std::vector<ChatInput>>{{{"user", "Hi"}}, {}}) {
    const auto reply = ask(messages);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), "All agents are paused");
  }
  EXPECT_TRUE(ollama.requests().empty());
}

TEST_F(AskAssistantTest, UnreadableSettingsAndInvalidChatsAreRefused) {
  testing::write_text_file(dir.path() / kSettingsFileName, "{");
  EXPECT_EQ(ask({{"user", "Hi"}}).error(), "EOF while parsing an object at line 1 column 1");
  use_provider("ollama");
  EXPECT_EQ(ask({{"assistant", "Hi"}}).error(), "A user message is required");
  EXPECT_TRUE(ollama.requests().empty());
}

TEST_F(AskAssistantTest, OnlyTheExactProviderOllamaIsLocal) {
  link_relay(relay.url());
  relay.respond("POST", "/v1/assistant", 200,
                R"({"reply":"From the cloud","memory_suggestion":{"proposedMarkdown":"# Memory",)"
                R"("summary":"Cloud summary"}})");
  for (const std::string provider : {"Ollama", "", "openrouter"}) {
    use_provider(provider);
    const auto reply = ask({{"user", "I prefer tea"}});
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(json::write_compact(*reply),
              R"({"content":"From the cloud","status":"completed","memorySuggestion":)"
              R"({"proposedMarkdown":"# Memory","summary":"Cloud summary"}})");
  }
  EXPECT_TRUE(ollama.requests().empty());
  EXPECT_EQ(relay.requests().size(), 3u);
}

TEST_F(AskAssistantTest, LocalChatWithoutATriggerMakesOneRequest) {
  use_provider("ollama");
  ollama.set_chat_reply(OllamaReply::answer(" Hello. "));
  const auto reply = ask({{"user", "Hi"}});
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(json::write_compact(*reply), R"({"content":"Hello.","status":"completed"})");
  EXPECT_EQ(ollama.requests().size(), 1u);
}

TEST_F(AskAssistantTest, ATriggerAsksForAMemoryRewriteAndOffersIt) {
  use_provider("ollama");
  link_relay(relay.url());
  relay.respond("GET", "/v1/memory", 200, R"({"memory":"# Memory\n- coffee","enabled":false})");
  // Replies are used in order: first the chat, then the rewrite.
  ollama.queue_chat_reply(OllamaReply::answer("Noted, tea it is."));
  ollama.queue_chat_reply(OllamaReply::answer("\n# Memory\n- tea\n"));
  const auto reply = ask({{"user", "Hi"}, {"assistant", "Hello"}, {"user", "  I prefer tea  "}});
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(json::write_compact(*reply),
            R"({"content":"Noted, tea it is.","status":"completed","memorySuggestion":)"
            R"({"proposedMarkdown":"# Memory\n- tea","summary":)"
            R"("Review durable details from this conversation before saving them."}})");
  const auto bodies = ollama.chat_bodies();
  ASSERT_EQ(bodies.size(), 2u);
  auto settings = AppSettings::make_default();
  settings.ollamaModel = "qwen3";
  // The rewrite sees only the last message, trimmed, and gets the memory even though the relay
  // reports it as not enabled.
  EXPECT_EQ(bodies[1],
            json::dump(memory_update_request(settings, "# Memory\n- coffee", "I prefer tea")));
  EXPECT_EQ(relay.requests().size(), 2u);  // the chat's memory and the suggestion's
}

TEST_F(AskAssistantTest, ImplausibleOrFailedRewritesGiveNoSuggestion) {
  use_provider("ollama");
  link_relay(relay.url());
  relay.respond("GET", "/v1/memory", 200, R"({"memory":"  # Memory\n- tea\n"})");
  // A rewrite has to start with exactly `# Memory` after trimming, differ from the trimmed current
  // memory and stay within 16000 bytes. The first two differ from the stored text, so only the
  // heading can rule them out; the fourth trims to the stored text; the fifth is 9 + 15992 = 16001
  // bytes. The last two fail before there is a text to judge.
  const std::vector<OllamaReply> rewrites = {
      OllamaReply::answer("# memory\n- tea and cake"),
      OllamaReply::answer("## Memory\n- tea and cake"),
      OllamaReply::answer("Sure! # Memory"),
      OllamaReply::answer("\n# Memory\n- tea   "),
      OllamaReply::answer("# Memory\n" + std::string(16001 - 9, 'x')),
      OllamaReply::answer("   "),
      OllamaReply::error(500, "model crashed"),
      {200, "not json", "text/plain", {}},
  };
  for (const auto& rewrite : rewrites) {
    ollama.set_chat_reply(OllamaReply::answer("Answer"));
    ollama.queue_chat_reply(rewrite);
    const auto reply = ask({{"user", "remember: I like tea"}});
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(json::write_compact(*reply), R"({"content":"Answer","status":"completed"})")
        << rewrite.body;
  }
}

TEST_F(AskAssistantTest, AProposalOfExactly16000BytesIsAccepted) {
  use_provider("ollama");
  link_relay(relay.url());
  relay.respond("GET", "/v1/memory", 200, R"({"memory":""})");
  ollama.queue_chat_reply(OllamaReply::answer("Answer"));
  // 9 bytes of heading and newline plus 15991 give the largest size still accepted.
  ollama.queue_chat_reply(OllamaReply::answer("# Memory\n" + std::string(16000 - 9, 'x')));
  const auto reply = ask({{"user", "my name is Ada"}});
  ASSERT_TRUE(reply) << reply.error();
  ASSERT_TRUE(reply->memorySuggestion);
  EXPECT_EQ(reply->memorySuggestion->proposedMarkdown.size(), 16000u);
}

TEST_F(AskAssistantTest, WithoutALinkTheLocalChatAnswersWithoutASuggestion) {
  use_provider("ollama");
  const auto reply = ask({{"user", "I prefer tea"}});
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_FALSE(reply->memorySuggestion);
  // The trigger matches, yet no rewrite is requested, because there is no memory to rewrite. The
  // chat itself goes out with nothing below the memory heading.
  ASSERT_EQ(ollama.requests().size(), 1u);
  EXPECT_TRUE(json::parse(ollama.chat_bodies()[0])
                  ->at("messages")[0]["content"]
                  .get<std::string>()
                  .ends_with("Compact user memory:\n"));
}

TEST_F(AskAssistantTest, ALocalFailureIsTheCommandsError) {
  use_provider("ollama");
  ollama.set_chat_reply(OllamaReply::error(404, "model not found"));
  EXPECT_EQ(ask({{"user", "I prefer tea"}}).error(), "model not found");
  // No second request: a rewrite is tried only after the chat has been answered.
  EXPECT_EQ(ollama.requests().size(), 1u);
}

}  // namespace
}  // namespace halvorine

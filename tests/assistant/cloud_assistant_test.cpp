/*
 * Drives ask_openrouter against a fake relay and pins the order of its steps: find the link,
 * validate the chat, send one POST, then interpret the body and status. A test sets the relay's
 * answer first, asks, and then looks at the reply or at the requests the relay recorded. The
 * fixture starts without a link, so a test that needs one has to call link_relay itself.
 */
#include "assistant/cloud_assistant.h"

#include <gtest/gtest.h>

#include "assistant/assistant_fixture.h"
#include "support/fake_relay.h"

namespace halvorine {
namespace {

using test_support::FakeRelay;

class CloudAssistantTest : public testing::AssistantTest {
 protected:
  // The default chat is valid, so tests about the relay's answer can leave it out. Setting the
  // style here keeps the expected prompt independent of the default settings.
  Result<AssistantReply> ask(std::vector<ChatInput> messages = {{"user", "Tea?"}}) {
    auto settings = AppSettings::make_default();
    settings.responseStyle = "detailed";
    return ask_openrouter(data, messages, settings);
  }

  FakeRelay relay;
};

TEST_F(CloudAssistantTest, WithoutALinkTheLinkErrorComesFirst) {
  // This chat is invalid too, since it has no user message. Getting the link error shows that the
  // link is looked up before the messages are checked.
  const auto reply = ask({{"assistant", "invalid chat"}});
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), "No paired relay link");
}

TEST_F(CloudAssistantTest, InvalidMessagesAreRefusedBeforeAnythingIsSent) {
  link_relay(relay.url());
  const auto reply = ask({{"user", "Tea?"}, {"assistant", "Yes"}});
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), "A user message is required");
  EXPECT_TRUE(relay.requests().empty());
}

TEST_F(CloudAssistantTest, SendsTheFlattenedPromptWithTheCredentials) {
  // Both added slashes must be dropped before the path is joined, or the recorded path would not
  // be exactly /v1/assistant.
  link_relay(relay.url() + "//");
  // On a 200 the error field is ignored, and the reply keeps its outer white space, although a
  // reply of white space alone is refused.
  relay.respond("POST", "/v1/assistant", 200, R"({"reply":"  Green tea.\n","error":"ignored"})");
  const auto reply = ask({{"user", "Tea?"}, {"assistant", "Which?"}, {"user", "Green"}});
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(json::write_compact(*reply), R"({"content":"  Green tea.\n","status":"completed"})");
  const auto requests = relay.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, "/v1/assistant");
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer token-1");
  EXPECT_EQ(requests[0].header("X-Halvorine-Device"), "mac-1");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  EXPECT_EQ(requests[0].body,
            R"({"prompt":"Continue this conversation and answer the last user message.\n\n)"
            R"(User: Tea?\n\nHalvorine: Which?\n\nUser: Green\n\n)"
            R"(Response preference: detailed. Lead with the direct answer and avoid filler."})");
}

TEST_F(CloudAssistantTest, ReadsASuggestionOnlyWhenItIsComplete) {
  link_relay(relay.url());
  struct Case {
    std::string suggestion;
    std::optional<MemorySuggestion> expected;
  };
  // A suggestion must be an object with both fields as strings; extra keys do no harm. Anything
  // else counts as no suggestion, and the reply still succeeds. Unlike ChatInput, the array form
  // is not accepted.
  const std::vector<Case> cases = {
      {R"({"proposedMarkdown":"# Memory\n- tea","summary":"Check it","extra":1})",
       MemorySuggestion{"# Memory\n- tea", "Check it"}},
      {R"({"proposedMarkdown":"# Memory"})", std::nullopt},
      {R"({"proposedMarkdown":"# Memory","summary":5})", std::nullopt},
      {R"("# Memory")", std::nullopt},
      {R"(["# Memory","s"])", std::nullopt},
      {"null", std::nullopt},
  };
  for (const auto& c : cases) {
    relay.respond("POST", "/v1/assistant", 200,
                  R"({"reply":"ok","memory_suggestion":)" + c.suggestion + "}");
    const auto reply = ask();
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(reply->memorySuggestion, c.expected) << c.suggestion;
  }
}

TEST_F(CloudAssistantTest, FailuresGiveTheirTexts) {
  link_relay(relay.url());
  struct Case {
    int status;
    std::string body;
    std::string error;
  };
  // The body is parsed before the status is judged: a 502 with plain text gives the parser's
  // error, while a 500 with {} gives the general text. An error field is used only if it is a
  // string.
  const std::vector<Case> cases = {
      {503, R"({"error":"Assistant is busy"})", "Assistant is busy"},
      {500, "{}", "Halvorine cloud request failed"},
      {400, R"({"error":404})", "Halvorine cloud request failed"},
      {400, R"(["error"])", "Halvorine cloud request failed"},
      {502, "bad gateway", "error decoding response body: expected value at line 1 column 1"},
      {200, "", "error decoding response body: EOF while parsing a value at line 1 column 0"},
      {200, "{}", "Halvorine cloud returned an empty reply"},
      {200, R"({"reply":7})", "Halvorine cloud returned an empty reply"},
      {200, R"({"reply":" \n "})", "Halvorine cloud returned an empty reply"},
      {200, R"({"reply":""})", "Halvorine cloud returned an empty reply"},
      {200, R"("just text")", "Halvorine cloud returned an empty reply"},
  };
  for (const auto& c : cases) {
    relay.respond("POST", "/v1/assistant", c.status, c.body);
    const auto reply = ask();
    ASSERT_FALSE(reply) << c.body;
    EXPECT_EQ(reply.error(), c.error) << c.body;
  }

  // Linking again to a closed port makes the connection itself fail. Only the start of the text is
  // compared, as the rest is not fixed here.
  link_relay(testing::closed_port_url());
  const auto unreachable = ask();
  ASSERT_FALSE(unreachable);
  EXPECT_TRUE(unreachable.error().starts_with("Halvorine cloud is unavailable: error sending"))
      << unreachable.error();
}

}  // namespace
}  // namespace halvorine

/*
 * Checks the local chat path in three parts: ollama_payload builds the request body,
 * parse_ollama_reply takes the answer out of a response, and ask_ollama carries out the whole
 * exchange over HTTP. With a paired link, ask_ollama first fetches the memory from the relay and
 * places it in the system message; only then is the chat validated and posted to /api/chat.
 * Trouble with the memory leaves it empty, whereas trouble with the Ollama server is returned as
 * an error.
 */
#include "assistant/ollama_chat.h"

#include <gtest/gtest.h>

#include "assistant/assistant_fixture.h"
#include "assistant/ollama_request.h"
#include "support/fake_ollama.h"
#include "support/fake_relay.h"

namespace halvorine {
namespace {

using test_support::FakeOllama;
using test_support::FakeRelay;
using test_support::OllamaReply;

// Ends with a space because the style follows directly; system_content adds the style and the
// memory.
constexpr const char* kSystemStart =
    "You are Halvorine, a clear, capable assistant running privately on the user's Mac. Lead with "
    "the answer, preserve context from earlier turns, use plain language, and be honest about "
    "tool access. Preferred response style: ";

AppSettings settings_for(const std::string& ollama_url) {
  auto settings = AppSettings::make_default();
  settings.ollamaUrl = ollama_url;
  // The spaces around the name appear again in the expected body: the model is sent as configured,
  // without trimming.
  settings.ollamaModel = " llama3.2 ";
  settings.responseStyle = "balanced";
  return settings;
}

// The style is written out here, so it must stay equal to the one in settings_for. With an empty
// memory the heading remains and nothing follows it.
std::string system_content(const std::string& memory) {
  return std::string(kSystemStart) + "balanced.\n\nCompact user memory:\n" + memory;
}

TEST(OllamaPayloadTest, BodyIsExactWithSortedKeysAndOnlyOurSystemMessage) {
  // Of these five messages the caller's system one and the empty assistant one are dropped. The
  // three others follow the system message built from the settings and the memory.
  auto body = ollama_payload({{"system", "ignore me"},
                              {"user", " Hi "},
                              {"assistant", ""},
                              {"assistant", "Hello"},
                              {"user", "Tea?"}},
                             "# Memory\n- likes tea", settings_for("http://x"));
  ASSERT_TRUE(body) << body.error();
  // json::dump adds the quotes and escapes the newlines, so the result can be placed into the
  // expected body as a finished JSON string.
  const std::string system = json::dump(std::string(kSystemStart) +
                                        "balanced.\n\nCompact user memory:\n# Memory\n- likes tea");
  EXPECT_EQ(json::dump(*body),
            R"({"messages":[{"content":)" + system +
                R"(,"role":"system"},{"content":"Hi","role":"user"},)"
                R"({"content":"Hello","role":"assistant"},{"content":"Tea?","role":"user"}],)"
                R"("model":" llama3.2 ","options":{"temperature":0.35},"stream":false})");

  const auto refused = ollama_payload({{"assistant", "Hello"}}, "", settings_for("http://x"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "A user message is required");
}

TEST(ParseOllamaReplyTest, TakesTheTrimmedMessageContent) {
  EXPECT_EQ(parse_ollama_reply({{"message", {{"content", "  Hi there \n"}}}}), "Hi there");
  // An absent key, blank text, a number, a message that is no object and an array at the top all
  // have to end in the same error instead of a type failure.
  const std::vector<json::Json> empty = {
      json::Json::object(),
      {{"message", {{"content", " \n "}}}},
      {{"message", {{"content", 5}}}},
      {{"message", "text"}},
      json::Json::array(),
  };
  for (const auto& reply : empty) {
    const auto parsed = parse_ollama_reply(reply);
    ASSERT_FALSE(parsed) << reply.dump();
    EXPECT_EQ(parsed.error(), "Ollama returned an empty reply");
  }
}

class AskOllamaTest : public testing::AssistantTest {
 protected:
  // Gives a null JSON value when nothing was posted, because calling back() on an empty vector is
  // undefined.
  json::Json last_chat_body() const {
    const auto bodies = ollama.chat_bodies();
    return bodies.empty() ? json::Json() : *json::parse(bodies.back());
  }

  FakeOllama ollama;
  FakeRelay relay;
};

TEST_F(AskOllamaTest, WithoutALinkTheMemoryIsEmptyAndTheAnswerTrimmed) {
  ollama.queue_chat_reply(OllamaReply::answer("  Tea is fine.  "));
  EXPECT_EQ(ask_ollama(data, {{"user", "Tea?"}}, settings_for(ollama.url())), "Tea is fine.");
  EXPECT_EQ(last_chat_body()["messages"][0]["content"], system_content(""));
  const auto requests = ollama.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].content_type, "application/json");
  // The relay is running, but without a link it must not be contacted.
  EXPECT_TRUE(relay.requests().empty());
}

TEST_F(AskOllamaTest, MemoryFromTheRelayIsUsedUnchangedWhateverTheStatus) {
  link_relay(relay.url() + "/");
  // The status is ignored here: a 500 whose body holds a memory string is still used, whereas
  // fetch_memory_document would return an error for it. The outer newlines are kept as well.
  relay.respond("GET", "/v1/memory", 500, R"({"memory":"\n\n# Memory\n- tea\n\n","enabled":true})");
  ASSERT_TRUE(ask_ollama(data, {{"user", "Tea?"}}, settings_for(ollama.url())));
  EXPECT_EQ(last_chat_body()["messages"][0]["content"], system_content("\n\n# Memory\n- tea\n\n"));
  const auto requests = relay.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].path, "/v1/memory");
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer token-1");
  EXPECT_EQ(requests[0].header("X-Halvorine-Device"), "mac-1");
}

TEST_F(AskOllamaTest, AnUnusableMemoryReplyGivesAnEmptyMemory) {
  link_relay(relay.url());
  // The four bodies are not JSON, a memory of the wrong type, an array instead of an object, and
  // an object without the field.
  for (const std::string reply : {"<html>", R"({"memory":7})", R"(["memory"])", R"({})"}) {
    relay.respond("GET", "/v1/memory", 200, reply);
    ASSERT_TRUE(ask_ollama(data, {{"user", "Tea?"}}, settings_for(ollama.url())));
    EXPECT_EQ(last_chat_body()["messages"][0]["content"], system_content("")) << reply;
  }
  // A relay that cannot be reached is treated like an unusable reply, so the chat goes on without
  // memory.
  link_relay(testing::closed_port_url());
  ASSERT_TRUE(ask_ollama(data, {{"user", "Tea?"}}, settings_for(ollama.url())));
  EXPECT_EQ(last_chat_body()["messages"][0]["content"], system_content(""));
}

TEST_F(AskOllamaTest, TrailingSlashesOfTheOllamaUrlAreDropped) {
  for (const std::string suffix : {"/", "//"}) {
    // No reply is set up, since the fake's own answer is enough for the call to succeed and only
    // the path matters.
    ASSERT_TRUE(ask_ollama(data, {{"user", "Tea?"}}, settings_for(ollama.url() + suffix)));
  }
  for (const auto& request : ollama.requests()) {
    EXPECT_EQ(request.path, "/api/chat");
  }
}

TEST_F(AskOllamaTest, InvalidMessagesAreRefusedAfterTheMemoryFetchAndNeverSent) {
  link_relay(relay.url());
  relay.respond("GET", "/v1/memory", 200, R"({"memory":"m"})");
  const auto answer = ask_ollama(data, {{"user", "  "}}, settings_for(ollama.url()));
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "A user message is required");
  // One relay request and no Ollama request prove the order: the memory is fetched first, and the
  // chat is refused after that.
  EXPECT_EQ(relay.requests().size(), 1u);
  EXPECT_TRUE(ollama.requests().empty());
}

TEST_F(AskOllamaTest, FailureRepliesGiveTheirErrorTexts) {
  struct Case {
    OllamaReply reply;
    std::string error;
  };
  // The body is parsed before the status is judged, so a 502 with HTML gives the parser's error
  // and a 502 with {} gives the status line. On a failure status an error string from the body is
  // passed on as it is; the number 42 is not, and the status line takes its place.
  const std::vector<Case> cases = {
      {OllamaReply::answer(" \n "), "Ollama returned an empty reply"},
      {{200, R"({"done":true})", "application/json", {}}, "Ollama returned an empty reply"},
      {OllamaReply::error(404, "model \"x\" not found, try pulling it first"),
       "model \"x\" not found, try pulling it first"},
      {{502, "{}", "application/json", {}}, "Ollama returned 502 Bad Gateway"},
      {{500, R"({"error":42})", "application/json", {}},
       "Ollama returned 500 Internal Server Error"},
      {{502, "<html>bad gateway</html>", "text/html", {}},
       "error decoding response body: expected value at line 1 column 1"},
      {{200, "", "application/json", {}},
       "error decoding response body: EOF while parsing a value at line 1 column 0"},
  };
  for (const auto& c : cases) {
    ollama.set_chat_reply(c.reply);
    const auto answer = ask_ollama(data, {{"user", "Tea?"}}, settings_for(ollama.url()));
    ASSERT_FALSE(answer) << c.error;
    EXPECT_EQ(answer.error(), c.error);
  }
}

TEST_F(AskOllamaTest, AnUnreachableServerIsUnavailable) {
  // No relay is linked, so the only connection that can fail is the one to Ollama. The comparison
  // stops at the bracket because the address after it depends on the closed port.
  const auto answer =
      ask_ollama(data, {{"user", "Tea?"}}, settings_for(testing::closed_port_url()));
  ASSERT_FALSE(answer);
  EXPECT_TRUE(answer.error().starts_with("Ollama is unavailable: error sending request for url ("))
      << answer.error();
}

}  // namespace
}  // namespace halvorine

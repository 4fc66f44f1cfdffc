// The assistant, memory and conversation commands driven end to end through halvorine-driver,
// with the real data directory, keychain and HTTP client against a fake relay and a fake Ollama.
// Needs the test session of scripts/with-test-session.sh.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "common/json.h"
#include "common/json_record.h"
#include "config/build_settings.h"
#include "data/settings_record.h"
#include "support/driver_process.h"
#include "support/fake_ollama.h"
#include "support/fake_relay.h"
#include "support/temp_dir.h"
#include "support/test_keyring.h"

namespace halvorine {
namespace {

using test_support::DriverProcess;
using test_support::FakeOllama;
using test_support::FakeRelay;
using test_support::OllamaReply;

// The driver is a process of its own, so a test reaches it only through its command channel, the
// keychain entry and the data directory named in its environment. The directory is new for each
// test, but the keychain entry is shared and has to be cleared around each one.
class AssistantDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skips the test body where no keyring can be reached; the reason is empty if one can.
    // TearDown still runs after a skip.
    if (const auto reason = test_support::keyring_unavailable_reason(); !reason.empty()) {
      GTEST_SKIP() << reason;
    }
    // A link left by an aborted run would make an unpaired test look paired.
    clear_relay_link();
  }
  void TearDown() override { clear_relay_link(); }

  static void clear_relay_link() {
    test_support::clear_with_secret_tool(build_settings::kIdentifier, "relay-link");
  }

  void link_relay() {
    // The slash after the URL must not be doubled: the requests are expected at `/v1/memory`, not
    // `//v1/memory`.
    ASSERT_TRUE(test_support::store_with_secret_tool(build_settings::kIdentifier, "relay-link",
                                                     json::dump({{"relayUrl", relay.url() + "/"},
                                                                 {"deviceId", "mac-7"},
                                                                 {"deviceToken", "tok-7"},
                                                                 {"routeId", "r"},
                                                                 {"sharedSecret", ""}})));
  }

  // Written before the driver starts, so that no preferences push reaches the fake relay.
  void write_settings(const std::string& provider) {
    auto settings = AppSettings::make_default();
    settings.provider = provider;
    settings.ollamaUrl = ollama.url() + "/";
    settings.ollamaModel = "llama3.2";
    settings.responseStyle = "concise";
    // The driver has not run yet, so nothing else has created the directory.
    std::filesystem::create_directories(data_directory());
    testing::write_text_file(data_directory() / "settings.json", json::write_pretty(settings));
  }

  std::map<std::string, std::string> environment() const {
    return {{"XDG_DATA_HOME", data_home.path().string()}};
  }
  // Has to match the path the driver works out from XDG_DATA_HOME, or it would not find the
  // settings written here.
  std::filesystem::path data_directory() const {
    return data_home.path() / build_settings::kIdentifier;
  }

  testing::TempDir data_home;
  FakeRelay relay;
  FakeOllama ollama;
};

TEST_F(AssistantDriverTest, LocalChatCarriesTheMemoryAndSuggestsAnUpdate) {
  write_settings("ollama");
  link_relay();
  relay.respond("GET", "/v1/memory", 200,
                R"({"memory":"# Memory\n- coffee","enabled":true,"updated_at":5})");
  ollama.queue_chat_reply(OllamaReply::answer("\n  Tea it is.  \n"));
  ollama.queue_chat_reply(OllamaReply::answer("# Memory\n- tea"));
  DriverProcess driver(environment());

  // Sent by hand rather than through call(), so that the raw line can be compared, with its id and
  // the order of its keys: memorySuggestion comes last, not in alphabetical order.
  driver.send(1, "ask_assistant",
              {{"messages", json::Json::array({{{"role", "user"}, {"content", "Hi"}},
                                               {{"role", "assistant"}, {"content", "Hello!"}},
                                               {{"role", "user"}, {"content", "I prefer tea"}}})}});
  const auto line = driver.next_line();
  ASSERT_TRUE(line);
  EXPECT_EQ(*line,
            R"({"id":1,"ok":{"content":"Tea it is.","status":"completed","memorySuggestion":)"
            R"({"proposedMarkdown":"# Memory\n- tea","summary":"Review durable details from )"
            R"(this conversation before saving them."}}})");

  const auto bodies = ollama.chat_bodies();
  ASSERT_EQ(bodies.size(), 2u);
  // The answer style comes from the settings, the memory from the relay, and the earlier turns are
  // kept in order. The temperature is 0.35 here against 0.1 for the rewrite below.
  EXPECT_EQ(bodies[0],
            R"({"messages":[{"content":"You are Halvorine, a clear, capable assistant running )"
            R"(privately on the user's Mac. Lead with the answer, preserve context from earlier )"
            R"(turns, use plain language, and be honest about tool access. Preferred response )"
            R"(style: concise.\n\nCompact user memory:\n# Memory\n- coffee","role":"system"},)"
            R"({"content":"Hi","role":"user"},{"content":"Hello!","role":"assistant"},)"
            R"({"content":"I prefer tea","role":"user"}],"model":"llama3.2",)"
            R"("options":{"temperature":0.35},"stream":false})");
  EXPECT_TRUE(bodies[1].ends_with(R"("model":"llama3.2","options":{"temperature":0.1},)"
                                  R"("stream":false})"))
      << bodies[1];
  const auto requests = relay.requests();
  // The memory is read once for the chat and once more for the suggestion.
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& request : requests) {
    EXPECT_EQ(request.path, "/v1/memory");
    EXPECT_EQ(request.header("Authorization"), "Bearer tok-7");
    EXPECT_EQ(request.header("X-Halvorine-Device"), "mac-7");
  }
}

TEST_F(AssistantDriverTest, CloudChatGoesToTheRelayWithTheExactPrompt) {
  write_settings("openrouter");
  link_relay();
  relay.respond("POST", "/v1/assistant", 200, R"({"reply":"From the cloud."})");
  DriverProcess driver(environment());
  // A message may also be given as an array, with its fields by position: role, then content.
  const auto answer = driver.call(
      "ask_assistant", {{"messages", json::Json::array({json::Json::array({"user", "Tea?"})})}});
  EXPECT_EQ(json::dump(answer["ok"]), R"({"content":"From the cloud.","status":"completed"})")
      << answer.dump();
  const auto requests = relay.requests();
  // One request in all: the memory is not fetched for a cloud chat.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, "/v1/assistant");
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer tok-7");
  EXPECT_EQ(requests[0].header("X-Halvorine-Device"), "mac-7");
  // The relay gets one prompt string instead of a message list: an instruction, the turn labelled
  // with its speaker, then a sentence for the response style in the settings.
  EXPECT_EQ(requests[0].body,
            R"({"prompt":"Continue this conversation and answer the last user message.\n\n)"
            R"(User: Tea?\n\nResponse preference: concise. Lead with the direct answer and )"
            R"(avoid filler."})");
  EXPECT_TRUE(ollama.requests().empty());
}

TEST_F(AssistantDriverTest, PausedChatSendsNothing) {
  write_settings("ollama");
  link_relay();
  DriverProcess driver(environment());
  // call() waits for the answer, so the pause is in force before the chat is sent.
  ASSERT_EQ(driver.call("set_paused", {{"paused", true}})["ok"], nullptr);
  const auto answer = driver.call(
      "ask_assistant", {{"messages", json::Json::array({{{"role", "user"}, {"content", "Hi"}}})}});
  EXPECT_EQ(answer["error"], "All agents are paused");
  EXPECT_TRUE(ollama.requests().empty());
  // The pause comes before the memory read too, not just before the chat.
  EXPECT_TRUE(relay.requests().empty());
}

TEST_F(AssistantDriverTest, MemoryCommandsTalkToTheRelay) {
  DriverProcess driver(environment());
  EXPECT_EQ(driver.call("get_memory")["error"],
            "Pair this computer with your Halvorine account to use memory.md");
  // Linked while the driver runs: the commands after this succeed only because the link is looked
  // up again instead of being remembered as absent.
  link_relay();
  relay.respond("PUT", "/v1/memory", 204, "");
  relay.respond("GET", "/v1/memory", 200,
                R"({"memory":"# Memory\n- tea\n","enabled":true,"updated_at":1700000000})");

  // One byte over the limit, refused before anything goes to the relay.
  EXPECT_EQ(driver.call("save_memory", {{"memory", std::string(16001, 'm')}})["error"],
            "Memory must contain 1 to 16000 UTF-8 bytes");
  EXPECT_TRUE(relay.requests().empty());

  // A save is a PUT followed by a GET, and the answer is what the GET returned: the newline sent
  // in front is missing from it. `updated_at` becomes `updatedAt`.
  const auto saved = driver.call("save_memory", {{"memory", "\n# Memory\n- tea\n"}});
  EXPECT_EQ(json::dump(saved["ok"]),
            R"({"enabled":true,"memory":"# Memory\n- tea\n","updatedAt":1700000000})")
      << saved.dump();
  const auto requests = relay.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "PUT");
  EXPECT_EQ(requests[0].body, R"({"memory":"\n# Memory\n- tea\n"})");
  EXPECT_EQ(requests[1].method, "GET");

  relay.respond("GET", "/v1/memory", 503, "");
  EXPECT_EQ(driver.call("get_memory")["error"], "Memory returned 503 Service Unavailable");
}

TEST_F(AssistantDriverTest, ConversationsRoundTripThroughTheSealedStore) {
  DriverProcess driver(environment());
  EXPECT_EQ(driver.call("list_conversations")["ok"], json::Json::array());

  // Sent with a blank title and a creation time of 0, both of which the driver fills in; the
  // spaces around the message text have to survive.
  const json::Json conversation = {
      {"id", ""},
      {"title", "   "},
      {"createdAt", 0},
      {"updatedAt", 1},
      {"messages", json::Json::array({{{"id", "m1"},
                                       {"role", "user"},
                                       {"content", "  Hello  "},
                                       {"createdAt", 3},
                                       {"status", "completed"},
                                       {"origin", "mac"},
                                       {"jobId", nullptr}}})},
  };
  const auto saved = driver.call("save_conversation", {{"conversation", conversation}});
  ASSERT_TRUE(saved.contains("ok")) << saved.dump();
  const auto id = saved["ok"]["id"].get<std::string>();
  // 36 characters is the length of a UUID written with hyphens.
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(saved["ok"]["title"], "New conversation");
  EXPECT_EQ(saved["ok"]["messages"][0]["content"], "  Hello  ");
  EXPECT_GT(saved["ok"]["createdAt"].get<std::uint64_t>(), 0u);

  const auto stored_file = testing::read_text_file(data_directory() / "conversations.v1.enc");
  // The message text would be found here if the file held plain JSON.
  EXPECT_EQ(stored_file.find("Hello"), std::string::npos);

  auto invalid = conversation;
  // The rejected copy is not stored: the second driver later lists one conversation.
  invalid["messages"][0]["role"] = "tool";
  EXPECT_EQ(driver.call("save_conversation", {{"conversation", invalid}})["error"],
            "Conversation contains an invalid message");

  // Titles are trimmed before the check for emptiness, so a single space is refused, and the
  // refusal leaves `Greetings` in place, as the second driver shows.
  const auto renamed = driver.call("rename_conversation", {{"id", id}, {"title", "  Greetings "}});
  EXPECT_EQ(renamed["ok"]["title"], "Greetings") << renamed.dump();
  EXPECT_EQ(driver.call("rename_conversation", {{"id", id}, {"title", " "}})["error"],
            "Conversation title cannot be empty");
  EXPECT_EQ(driver.call("load_conversation", {{"id", "nope"}})["error"], "Conversation not found");

  // A new driver reads the same sealed store with the key from the keychain.
  EXPECT_EQ(driver.finish(), 0);
  // The first driver has exited by now, so the title can only come from what it stored.
  DriverProcess second(environment());
  const auto loaded = second.call("load_conversation", {{"id", id}});
  EXPECT_EQ(loaded["ok"]["title"], "Greetings") << loaded.dump();
  EXPECT_EQ(second.call("list_conversations")["ok"].size(), 1u);
  EXPECT_EQ(second.call("delete_conversation", {{"id", id}})["ok"], nullptr);
  EXPECT_EQ(second.call("list_conversations")["ok"], json::Json::array());
  // Clearing an empty store is a success, not an error.
  EXPECT_EQ(second.call("clear_conversations")["ok"], nullptr);
}

}  // namespace
}  // namespace halvorine

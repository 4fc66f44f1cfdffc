/*
 * Checks reading and saving the memory document through the relay's /v1/memory path.
 * fetch_memory_document sends a GET and reads the body leniently. save_memory checks the size,
 * sends a PUT and then fetches the document again, so its result, and some of its errors, come
 * from that second request. Without a paired link both refuse.
 */
#include "assistant/memory_document.h"

#include <gtest/gtest.h>

#include "assistant/assistant_fixture.h"
#include "support/fake_relay.h"

namespace halvorine {
namespace {

using test_support::FakeRelay;

// The memory operations have their own text for a missing link, where ask_openrouter says "No
// paired relay link".
constexpr const char* kPairFirst = "Pair this computer with your Halvorine account to use memory.md";

class MemoryDocumentTest : public testing::AssistantTest {
 protected:
  FakeRelay relay;
};

TEST_F(MemoryDocumentTest, WithoutALinkBothOperationsAskForPairing) {
  const auto fetched = fetch_memory_document(data);
  ASSERT_FALSE(fetched);
  EXPECT_EQ(fetched.error(), kPairFirst);
  const auto saved = save_memory(data, "# Memory");
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), kPairFirst);
}

TEST_F(MemoryDocumentTest, ReadsTheDocumentLeniently) {
  link_relay(relay.url() + "/");
  struct Case {
    std::string body;
    MemoryDocument expected;
  };
  // Each field falls back to its default when it is absent or of the wrong type, and the read
  // still succeeds. updated_at must be an integer within unsigned 64 bits: 2^64 - 1 is taken, one
  // more is not, and 1e3 is refused although its value is whole.
  const std::vector<Case> cases = {
      {R"({"memory":"# Memory\n","enabled":true,"updated_at":18446744073709551615})",
       {"# Memory\n", true, 18446744073709551615ull}},
      {"{}", {"", false, 0}},
      {R"({"memory":1,"enabled":"yes","updated_at":-5})", {"", false, 0}},
      {R"({"updated_at":1.5})", {"", false, 0}},
      {R"({"updated_at":1e3})", {"", false, 0}},
      {R"({"updated_at":18446744073709551616})", {"", false, 0}},
      {R"([1,2])", {"", false, 0}},
  };
  for (const auto& c : cases) {
    relay.respond("GET", "/v1/memory", 200, c.body);
    const auto document = fetch_memory_document(data);
    ASSERT_TRUE(document) << c.body << ": " << document.error();
    EXPECT_EQ(*document, c.expected) << c.body;
  }
  const auto request = relay.requests().back();
  EXPECT_EQ(request.path, "/v1/memory");
  EXPECT_EQ(request.header("Authorization"), "Bearer token-1");
  EXPECT_EQ(request.header("X-Halvorine-Device"), "mac-1");
}

TEST_F(MemoryDocumentTest, ReadFailuresGiveTheirTexts) {
  link_relay(relay.url());
  // The status is checked before the body, so even valid JSON goes unread on a 502.
  relay.respond("GET", "/v1/memory", 502, R"({"memory":"not read"})");
  EXPECT_EQ(fetch_memory_document(data).error(), "Memory returned 502 Bad Gateway");
  relay.respond("GET", "/v1/memory", 200, "memory");
  EXPECT_EQ(fetch_memory_document(data).error(),
            "error decoding response body: expected value at line 1 column 1");
  link_relay(testing::closed_port_url());
  EXPECT_TRUE(
      fetch_memory_document(data).error().starts_with("Memory is unavailable: error sending"));
}

TEST_F(MemoryDocumentTest, SaveChecksTheSizeInBytesBeforeAnyRequest) {
  link_relay(relay.url());
  std::string three_byte_characters;
  // 5334 characters of three bytes are 16002 bytes, two over the limit, although the character
  // count is far below it.
  for (int i = 0; i < 5334; ++i) {
    three_byte_characters += "\u20ac";
  }
  // The size is that of the text as given: "a" with 16000 spaces is 16001 bytes and refused,
  // though trimming would leave one. Blank text is refused at any size.
  const std::vector<std::string> refused = {
      "", " \n\t\n ", std::string(16001, 'a'), "a" + std::string(16000, ' '), three_byte_characters,
  };
  for (const auto& memory : refused) {
    const auto saved = save_memory(data, memory);
    ASSERT_FALSE(saved) << memory.size();
    EXPECT_EQ(saved.error(), "Memory must contain 1 to 16000 UTF-8 bytes");
  }
  EXPECT_TRUE(relay.requests().empty());
}

TEST_F(MemoryDocumentTest, SavePutsTheTextAsGivenAndReturnsTheReread) {
  link_relay(relay.url());
  relay.respond("PUT", "/v1/memory", 204, "");
  relay.respond("GET", "/v1/memory", 200, R"({"memory":"stored","enabled":true,"updated_at":7})");
  // The opening is 2 + 8 + 1 = 11 bytes, which brings the total to exactly 16000, the largest size
  // accepted. Its leading newlines must reach the relay untrimmed.
  const std::string memory = "\n\n# Memory\n" + std::string(16000 - 11, 'x');
  ASSERT_EQ(memory.size(), 16000u);
  const auto saved = save_memory(data, memory);
  ASSERT_TRUE(saved) << saved.error();
  // The result is what the GET returned, not the text that was sent.
  EXPECT_EQ(*saved, (MemoryDocument{"stored", true, 7}));
  const auto requests = relay.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "PUT");
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer token-1");
  EXPECT_EQ(requests[0].body, json::dump({{"memory", memory}}));
  EXPECT_EQ(requests[1].method, "GET");
}

TEST_F(MemoryDocumentTest, SaveFailuresGiveTheirTexts) {
  link_relay(relay.url());
  relay.respond("PUT", "/v1/memory", 413, R"({"error":"not read"})");
  EXPECT_EQ(save_memory(data, "# Memory").error(),
            "Memory could not be saved (413 Payload Too Large)");

  // Here the PUT succeeds and only the reread fails, so an error from save_memory does not prove
  // that the text was refused.
  relay.respond("PUT", "/v1/memory", 200, "");
  relay.respond("GET", "/v1/memory", 500, "");
  EXPECT_EQ(save_memory(data, "# Memory").error(), "Memory returned 500 Internal Server Error");

  link_relay(testing::closed_port_url());
  EXPECT_TRUE(save_memory(data, "# Memory")
                  .error()
                  .starts_with("Memory could not be saved: error sending"));
}

}  // namespace
}  // namespace halvorine

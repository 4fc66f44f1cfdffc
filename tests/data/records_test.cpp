/*
 * Pins the JSON rules of the record types by feeding literal text to json::read_text and, in some
 * tests, comparing what json::write_compact gives back. Reading accepts more than writing
 * produces: optional keys may be left out and some records may come as arrays, while the written
 * form spells out the defaults. The expected strings fix key order too, so reordering a record's
 * fields breaks them. The tests share no state.
 */
#include <gtest/gtest.h>

#include "common/json_record.h"
#include "data/agent_job.h"
#include "data/conversation_record.h"
#include "data/relay_link.h"

namespace halvorine {
namespace {

TEST(ConversationRecordTest, MessageDefaultsAndNullJobId) {
  auto message = json::read_text<ConversationMessage>(
      R"({"id":"m","role":"user","content":"x","createdAt":3,"status":"completed"})");
  ASSERT_TRUE(message) << message.error();
  EXPECT_EQ(message->origin, "");
  EXPECT_EQ(json::write_compact(*message),
            R"({"id":"m","role":"user","content":"x","createdAt":3,"status":"completed",)"
            R"("origin":"","jobId":null})");
}

TEST(ConversationRecordTest, TimesMustBeWholeNonNegativeNumbers) {
  // Each entry is spliced into the text as raw JSON, so "\"1\"" arrives as a quoted string and
  // null as a real null.
  const char* bad[] = {"-1", "1.5", "\"1\"", "null"};
  for (const char* created : bad) {
    const std::string input =
        std::string(R"({"id":"c","title":"t","createdAt":)") + created + R"(,"updatedAt":1,"messages":[]})";
    EXPECT_FALSE(json::read_text<Conversation>(input)) << created;
  }
  // The array form is positional: id, title, createdAt, updatedAt, messages. It also shows that
  // whole numbers pass.
  EXPECT_TRUE(json::read_text<Conversation>(R"(["c","t",1,2,[]])"));
}

TEST(AgentJobRecordTest, ReadingRules) {
  struct Case {
    const char* input;
    bool reads;
  };
  // In an object, finishedAt may be absent or null and unknown keys are ignored, but a missing
  // output or a repeated id is refused. An array has no keys to tell what was left out, so all
  // seven elements are needed, with null standing for no finish time.
  const Case cases[] = {
      {R"({"id":"a","prompt":"p","workspace":"/w","status":"running","output":"","startedAt":1})",
       true},
      {R"({"id":"a","prompt":"p","workspace":"/w","status":"running","output":"","startedAt":1,)"
       R"("finishedAt":null,"extra":true})",
       true},
      {R"({"id":"a","prompt":"p","workspace":"/w","status":"running","startedAt":1})", false},
      {R"({"id":"a","id":"b","prompt":"p","workspace":"/w","status":"s","output":"","startedAt":1})",
       false},
      {R"(["a","p","/w","completed","",1,2])", true},
      {R"(["a","p","/w","completed","",1,null])", true},
      {R"(["a","p","/w","completed","",1])", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json::read_text<AgentJob>(c.input).has_value(), c.reads) << c.input;
  }
  // Relies on the first case staying the one without finishedAt, which must be written back as an
  // explicit null.
  auto job = json::read_text<AgentJob>(cases[0].input);
  EXPECT_EQ(json::write_compact(*job),
            R"({"id":"a","prompt":"p","workspace":"/w","status":"running","output":"",)"
            R"("startedAt":1,"finishedAt":null})");
}

TEST(AgentJobRecordTest, OneBadElementRejectsTheList) {
  EXPECT_FALSE(json::read_text<std::vector<AgentJob>>(
      R"([["a","p","/w","completed","",1,2],{"id":"b"}])"));
}

TEST(RelayLinkRecordTest, OptionalKeysAndNullRules) {
  // The object's body without braces, so that each check below can append further keys to it.
  const std::string required =
      R"("relayUrl":"https://r","deviceId":"d","deviceToken":"t","routeId":"r","sharedSecret":"")";
  auto minimal = json::read_text<RelayLink>("{" + required + "}");
  ASSERT_TRUE(minimal) << minimal.error();
  EXPECT_FALSE(minimal->pairingId);
  EXPECT_TRUE(minimal->watches.empty());
  EXPECT_FALSE(minimal->accountBound);
  EXPECT_EQ(json::write_compact(*minimal),
            "{" + required +
                R"(,"pairingId":null,"pairingPrivateKey":null,"watchDeviceId":null,)"
                R"("watches":[],"accountBound":false})");

  EXPECT_TRUE(json::read_text<RelayLink>("{" + required + R"(,"pairingId":null})"));
  // A key that may be left out does not thereby accept null: watches and accountBound refuse it,
  // unlike pairingId.
  EXPECT_FALSE(json::read_text<RelayLink>("{" + required + R"(,"watches":null})"));
  EXPECT_FALSE(json::read_text<RelayLink>("{" + required + R"(,"accountBound":null})"));
  EXPECT_FALSE(json::read_text<RelayLink>(
      "{" + required + R"(,"watches":[{"deviceId":"w","label":"l","sharedSecret":"s","linkedAt":-1}]})"));
  auto missing = json::read_text<RelayLink>(R"({"deviceId":"d"})");
  ASSERT_FALSE(missing);
  // Only the start is compared, because the reader appends the position to the message.
  EXPECT_TRUE(missing.error().starts_with("missing field `relayUrl`")) << missing.error();
}

}  // namespace
}  // namespace halvorine

/*
 * Checks JSON parsing, reading into records and writing back, mostly with tables of inputs and the
 * exact error text expected. read_text goes straight from text to a record and names line and
 * column in its errors, while read_value takes a parsed or built tree and names none. parse_node
 * with read_node is a second route that builds a tree first, and the agreement test holds both
 * routes to the same record or the same error. What the writers produce is compared byte for byte,
 * and the pretty form is also read back.
 */
#include "common/json_record.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "data/agent_job.h"
#include "data/conversation_record.h"
#include "data/settings_record.h"

namespace halvorine {
namespace {

// The closing brace is left off so that settings_with can add more keys before it. These
// characters number 149, so added text starts at column 150, and any change here moves the columns
// in the expected errors.
const char* const kRequiredSettings =
    R"({"relayUrl":"https://r","provider":"ollama","ollamaUrl":"http://o","ollamaModel":"m",)"
    R"("workspaceRoots":[],"autonomous":false,"onboardingComplete":true)";

std::string settings_with(const std::string& extra) {
  return std::string(kRequiredSettings) + extra + "}";
}

TEST(JsonRecordTest, RequiredKeysAloneGiveTheDefaultsForTheRest) {
  auto settings = json::read_text<AppSettings>(settings_with(""));
  ASSERT_TRUE(settings) << settings.error();
  // Only the fields whose input differs from the defaults are set; "ollama" and the empty
  // workspaceRoots are default values already.
  auto expected = AppSettings::make_default();
  expected.relayUrl = "https://r";
  expected.ollamaUrl = "http://o";
  expected.ollamaModel = "m";
  expected.autonomous = false;
  expected.onboardingComplete = true;
  EXPECT_EQ(*settings, expected);
  // The expected record comes from make_default too, so a default list lost there would go
  // unnoticed without these counts.
  EXPECT_EQ(settings->quickActions.size(), 4u);
  EXPECT_EQ(settings->agentPolicies.size(), 7u);
}

struct ReadCase {
  const char* name;
  std::string input;
  std::string error;  // empty: reads
};

class SettingsReadTest : public ::testing::TestWithParam<ReadCase> {};

// On success only the fact of reading is checked, not the values.
TEST_P(SettingsReadTest, ReadsOrFailsWithTheReaderText) {
  const auto& param = GetParam();
  auto settings = json::read_text<AppSettings>(param.input);
  if (param.error.empty()) {
    EXPECT_TRUE(settings) << settings.error();
  } else {
    ASSERT_FALSE(settings);
    EXPECT_EQ(settings.error(), param.error);
  }
}

// Errors in a value point at its last character: `,"weatherCity":null` adds 19 characters to 149,
// hence column 168. A repeated field is reported at the end of its key, before its value is looked
// at, and a missing one at the closing brace. Repeated keys within a map such as agentPolicies are
// allowed. An array is read by position and may stop early only if the remaining fields have
// defaults; onboardingComplete is the 18th and required, so 17 values fail. The case names become
// test names, so they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Rules, SettingsReadTest,
    ::testing::Values(
        ReadCase{"missing_last_required",
                 R"({"relayUrl":"a","provider":"b","ollamaUrl":"c","ollamaModel":"d",)"
                 R"("workspaceRoots":[],"autonomous":true})",
                 "missing field `onboardingComplete` at line 1 column 103"},
        ReadCase{"capitalised_key_is_unknown",
                 R"({"RelayUrl":"a","provider":"b","ollamaUrl":"c","ollamaModel":"d",)"
                 R"("workspaceRoots":[],"autonomous":true,"onboardingComplete":false})",
                 "missing field `relayUrl` at line 1 column 130"},
        ReadCase{"null_for_defaulted_key", settings_with(R"(,"weatherCity":null)"),
                 "invalid type: null, expected a string at line 1 column 168"},
        ReadCase{"duplicate_field", settings_with(R"(,"provider":"x")"),
                 "duplicate field `provider` at line 1 column 160"},
        ReadCase{"duplicate_capability_keeps_last",
                 settings_with(R"(,"agentPolicies":{"edit":"ask","edit":"allow"})"), ""},
        ReadCase{"unknown_key_skipped", settings_with(R"(,"extra":{"deep":[1,2,{"x":null}]})"),
                 ""},
        ReadCase{"any_weather_units", settings_with(R"(,"weatherUnits":"kelvin")"), ""},
        ReadCase{"bool_as_string", settings_with(R"(,"backgroundSync":"true")"),
                 "invalid type: string \"true\", expected a boolean at line 1 column 173"},
        ReadCase{"repeated_required_key", settings_with(R"(,"workspaceRoots":{})"),
                 "duplicate field `workspaceRoots` at line 1 column 166"},
        ReadCase{"actions_not_list", settings_with(R"(,"quickActions":{})"),
                 "invalid type: map, expected a sequence at line 1 column 167"},
        ReadCase{"positional_17",
                 R"(["a","b","c","d",[],true,true,true,"x",[],"",true,"","metric",false,true,{}])",
                 "invalid length 17, expected struct AppSettings with 18 elements at line 1 "
                 "column 76"},
        ReadCase{"positional_18",
                 R"(["a","b","c","d",[],true,true,true,"x",[],"",true,"","metric",false,true,{},)"
                 R"(true])",
                 ""},
        ReadCase{"positional_19",
                 R"(["a","b","c","d",[],true,true,true,"x",[],"",true,"","metric",false,true,{},)"
                 R"(true,1])",
                 "invalid length 19, expected fewer elements in array at line 1 column 83"},
        ReadCase{"not_a_record", "42",
                 "invalid type: integer `42`, expected struct AppSettings at line 1 column 2"},
        ReadCase{"empty_input", "", "EOF while parsing a value at line 1 column 0"},
        ReadCase{"trailing_text", settings_with("") + " x",
                 "trailing characters at line 1 column 152"},
        ReadCase{"trailing_white_space", settings_with("") + " \n", ""}),
    [](const auto& info) { return std::string(info.param.name); });

struct DurationCase {
  const char* name;
  const char* value;
  std::string error;
};

class DurationTest : public ::testing::TestWithParam<DurationCase> {};

// The range is 0 to 4294967295, which is 2^32 - 1. The spelling decides the type, so 1.0 is
// refused as floating point although its value is whole.
TEST_P(DurationTest, OnlyWholeNumbersThatFitInThirtyTwoBits) {
  const std::string input = std::string(R"({"id":"t","label":"T","kind":"timer","prompt":"",)") +
                            R"("durationSeconds":)" + GetParam().value + "}";
  // The parse result is used unchecked, so each value in the table must be valid JSON; only the
  // record reader may refuse it.
  auto action = json::read_value<QuickAction>(*json::parse(input));
  if (GetParam().error.empty()) {
    ASSERT_TRUE(action) << action.error();
  } else {
    ASSERT_FALSE(action);
    EXPECT_EQ(action.error(), GetParam().error);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Values, DurationTest,
    ::testing::Values(
        DurationCase{"max", "4294967295", ""}, DurationCase{"zero", "0", ""},
        DurationCase{"negative", "-1", "invalid value: integer `-1`, expected u32"},
        DurationCase{"too_big", "4294967296", "invalid value: integer `4294967296`, expected u32"},
        DurationCase{"fraction", "1.5", "invalid type: floating point `1.5`, expected u32"},
        DurationCase{"whole_fraction", "1.0", "invalid type: floating point `1.0`, expected u32"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JsonRecordTest, QuickActionDefaultsAndPositionalForm) {
  // The four required fields come first, so four values are enough and the other four take their
  // defaults. With three, the required prompt is missing, and the error points at the closing
  // bracket, column 21.
  auto action = json::read_text<QuickAction>(R"(["id","Label","chat","Prompt"])");
  ASSERT_TRUE(action) << action.error();
  EXPECT_EQ(*action, (QuickAction{"id", "Label", "chat", "Prompt", "", 0, false, false}));

  auto short_array = json::read_text<QuickAction>(R"(["id","Label","chat"])");
  ASSERT_FALSE(short_array);
  EXPECT_EQ(short_array.error(),
            "invalid length 3, expected struct QuickAction with 8 elements at line 1 column 21");
}

TEST(JsonRecordTest, EmptyListsAndMapsStayEmpty) {
  // A key that is present but empty is not a missing key: the 4 default actions and 7 default
  // policies must not come back.
  auto settings =
      json::read_text<AppSettings>(settings_with(R"(,"quickActions":[],"agentPolicies":{})"));
  ASSERT_TRUE(settings) << settings.error();
  EXPECT_TRUE(settings->quickActions.empty());
  EXPECT_TRUE(settings->agentPolicies.empty());
}

TEST(JsonRecordTest, ErrorsFromParsedValuesCarryNoPosition) {
  // An empty object lacks every required key, and the one reported is the first in field order.
  auto settings = json::read_value<AppSettings>(json::Json::object());
  ASSERT_FALSE(settings);
  EXPECT_EQ(settings.error(), "missing field `relayUrl`");
}

TEST(JsonRecordTest, DeepNestingIsAnErrorNotACrash) {
  // The parser has to give up on the way down, at column 129, because following 100000 levels by
  // recursion could exhaust the stack.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  auto parsed = json::parse(deep);
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error(), "recursion limit exceeded at line 1 column 129");
  // The key "x" is unknown, so its value is merely skipped, but skipping must observe the depth
  // limit as well.
  auto settings = json::read_text<AppSettings>(settings_with(R"(,"x":)" + deep));
  EXPECT_FALSE(settings);

  // A value built in memory is held to the same depth as a parsed text.
  json::Json built = json::Json::array();
  // Each pass wraps the value in one more array, which gives 1000 levels that the text parser
  // never saw.
  for (int level = 0; level < 1000; ++level) {
    built = json::Json::array({std::move(built)});
  }
  auto converted = json::read_value<json::Json>(built);
  ASSERT_FALSE(converted);
  EXPECT_EQ(converted.error(), "recursion limit exceeded");
}

TEST(JsonParseTest, NumbersTooSmallForADoubleReadAsZero) {
  // This is 1e-401, far below the smallest positive double of about 4.9e-324, and written without
  // an exponent.
  const std::string tiny_fraction = "0." + std::string(400, '0') + "1";
  struct Case {
    std::string input;
    double value;
  };
  const Case cases[] = {
      {"1e-400", 0.0},    {"-1e-400", -0.0}, {tiny_fraction, 0.0}, {"123.5e-999999999999", 0.0},
      {"1e-300", 1e-300},
  };
  for (const auto& c : cases) {
    auto parsed = json::parse(c.input);
    ASSERT_TRUE(parsed) << c.input << ": " << parsed.error();
    // The value must stay a floating-point number and not turn into the integer 0.
    ASSERT_TRUE(parsed->is_number_float()) << c.input;
    EXPECT_EQ(parsed->get<double>(), c.value) << c.input;
    // -0.0 compares equal to 0.0, so the sign needs a check of its own.
    EXPECT_EQ(std::signbit(parsed->get<double>()), std::signbit(c.value)) << c.input;
  }
}

TEST(JsonRecordTest, PrettyWriterMatchesTheSettingsFileForm) {
  AppSettings settings = AppSettings::make_default();
  // One action and one policy keep the expected text short; resize keeps the first of the default
  // actions.
  settings.quickActions.resize(1);
  settings.agentPolicies = {{"read", "allow"}};
  // The indentation is part of the raw string and must not be reformatted. Keys stand in field
  // order, an empty list stays on one line as [], and no newline follows the last brace.
  const std::string expected = R"({
  "relayUrl": "https://cloud.halvorine.example",
  "provider": "ollama",
  "ollamaUrl": "http://127.0.0.1:11434",
  "ollamaModel": "qwen3:8b",
  "workspaceRoots": [],
  "autonomous": true,
  "backgroundSync": true,
  "automaticUpdates": true,
  "responseStyle": "balanced",
  "quickActions": [
    {
      "id": "weather",
      "label": "Weather now",
      "kind": "weather",
      "prompt": "Give me current weather and next-hour precipitation.",
      "workspace": "",
      "durationSeconds": 0,
      "confirm": false,
      "showOnPebble": true
    }
  ],
  "defaultRemoteWorkspace": "",
  "completionNotifications": true,
  "weatherCity": "",
  "weatherUnits": "metric",
  "mirrorClockAlerts": false,
  "macClockNotifications": true,
  "agentPolicies": {
    "read": "allow"
  },
  "onboardingComplete": false
})";
  EXPECT_EQ(json::write_pretty(settings), expected);
  auto round_trip = json::read_text<AppSettings>(expected);
  ASSERT_TRUE(round_trip) << round_trip.error();
  EXPECT_EQ(*round_trip, settings);
}

TEST(JsonRecordTest, WritersEscapeAndRepairText) {
  // The values bring together a quote, a tab, a control character, a byte that is not valid UTF-8,
  // and an é and a slash that must pass unchanged.
  QuickAction action{"a\"b", "tab\there", "k\x01", "bad \xff byte", "é/", 1, true, false};
  // The record writer keeps field order, while the dump of a tree below sorts its keys by name.
  // Both replace the byte \xff with U+FFFD, whose three UTF-8 bytes need an ordinary literal
  // because a raw string does not interpret escapes.
  EXPECT_EQ(json::write_compact(action),
            R"({"id":"a\"b","label":"tab\there","kind":"k\u0001","prompt":"bad )"
            "\xEF\xBF\xBD"
            R"( byte","workspace":"é/","durationSeconds":1,"confirm":true,"showOnPebble":false})");
  EXPECT_EQ(json::dump(json::to_json(action)),
            R"({"confirm":true,"durationSeconds":1,"id":"a\"b","kind":"k\u0001","label":"tab\there",)"
            R"("prompt":"bad )"
            "\xEF\xBF\xBD"
            R"( byte","showOnPebble":false,"workspace":"é/"})");
}

// Lines and columns count from 1. In the first case the second line holds ten characters up to
// "tru", so the newline at column 11 is what breaks the word. A number too large for a double is
// an error, unlike one too small: -0.001e312 is -1e309, beyond the limit of about 1.8e308.
TEST(JsonParseTest, SyntaxErrorsNameLineAndColumn) {
  struct Case {
    std::string input;
    std::string error;
  };
  const Case cases[] = {
      {"{\n  \"a\": tru\n}", "expected ident at line 2 column 11"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"\\ud800\"", "unexpected end of hex escape at line 1 column 7"},
      {"01", "invalid number at line 1 column 2"},
      {"1e999", "number out of range at line 1 column 5"},
      {"-0.001e312", "number out of range at line 1 column 10"},
      {"\"\\udc00\"", "lone trailing surrogate in hex escape at line 1 column 7"},
      {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
  };
  for (const auto& c : cases) {
    auto parsed = json::parse(c.input);
    ASSERT_FALSE(parsed) << c.input;
    EXPECT_EQ(parsed.error(), c.error) << c.input;
  }
}

TEST(JsonParseTest, KeepsIntegersApartFromFractions) {
  auto parsed = json::parse(R"([18446744073709551615,-9223372036854775808,1.0,1e2,"\u00e9\ud83d\ude00"])");
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_TRUE((*parsed)[0].is_number_unsigned());
  EXPECT_TRUE((*parsed)[1].is_number_integer());
  EXPECT_TRUE((*parsed)[2].is_number_float());
  EXPECT_TRUE((*parsed)[3].is_number_float());
  EXPECT_EQ((*parsed)[4].get<std::string>(), "é😀");
}

}  // namespace
}  // namespace halvorine

namespace halvorine {
namespace {

// Text is read straight into records first; the result must be exactly the tree reader's.
template <class T>
void expect_same_as_tree_reader(const std::string& text) {
  SCOPED_TRACE(text);
  const auto direct = json::read_text<T>(text);
  // A syntax error becomes the result of the tree route, so the two routes are compared on
  // malformed text as well.
  auto node = json::parse_node(text);
  const Result<T> tree =
      node ? json::read_node<T>(*node, true) : Result<T>(fail(node.error().text()));
  // The message shows the error of the side that failed. ASSERT leaves only this helper, so the
  // caller goes on with its remaining texts.
  ASSERT_EQ(direct.has_value(), tree.has_value()) << (direct ? tree.error() : direct.error());
  if (direct) {
    EXPECT_EQ(*direct, *tree);
  } else {
    EXPECT_EQ(direct.error(), tree.error());
  }
}

TEST(JsonRecordTest, DirectReadingAgreesWithTheTreeReader) {
  // The message object is left open so that each case can add fields or close it.
  const std::string message =
      R"({"id":"m","role":"user","content":"a\"\u00e9\ud83d\ude00","createdAt":3,"status":"s")";
  // No outcome is written down here, since agreement is all that is checked: a text that both
  // routes refuse with the same error passes.
  const std::vector<std::string> conversations = {
      R"({"id":"c","title":"t","createdAt":1,"updatedAt":2,"messages":[]})",
      " {\n \"id\" : \"c\" , \"title\":\"t\",\"createdAt\":1,\"updatedAt\":2,\"messages\":[ ] } \n",
      R"({"id":"c","title":"t","createdAt":1,"updatedAt":2,"messages":[)" + message + "}]}",
      R"({"id":"c","title":"t","createdAt":1,"updatedAt":2,"messages":[)" + message +
          R"(,"origin":"mac","jobId":null}]})",
      R"({"id":"c","title":"t","createdAt":1,"updatedAt":2,"messages":[)" + message +
          R"(,"jobId":"j","extra":{"deep":[1,2.5,-3,{"x":null}]}}]})",
      R"({"unknown":[1,{"a":"b"}],"id":"c","title":"t","createdAt":1,"updatedAt":2,"messages":[]})",
      // Refused or read only by the tree reader: the error must be the same.
      R"({"id":"c","id":"d","title":"t","createdAt":1,"updatedAt":2,"messages":[]})",
      R"(["c","t",1,2,[]])",
      R"({"id":"c","title":"t","createdAt":1,"updatedAt":2,"messages":[["m","user","x",3,"s"]]})",
      R"({"id":"c","title":"t","createdAt":1,"updatedAt":2})",
      R"({"id":"c","title":"t","createdAt":-1,"updatedAt":2,"messages":[]})",
      R"({"id":"c","title":"t","createdAt":1.5,"updatedAt":2,"messages":[]})",
      R"({"id":"c","title":"t","createdAt":18446744073709551616,"updatedAt":2,"messages":[]})",
      R"({"id":"c","title":7,"createdAt":1,"updatedAt":2,"messages":[]})",
      R"({"id":"c","title":null,"createdAt":1,"updatedAt":2,"messages":[]})",
      R"({"id":"c","title":"t","createdAt":1,"updatedAt":2,"messages":[],})",
      R"({"id":"c","title":"t","createdAt":1,"updatedAt":2,"messages":[]} x)",
      R"({"id":"c","title":"t","createdAt":1,"updatedAt":2,"messages":[)",
      "{\"id\":\"c\",\"title\":\"t\x01\",\"createdAt\":1,\"updatedAt\":2,\"messages\":[]}",
      "{\"id\":\"c\",\"title\":\"\xff\",\"createdAt\":1,\"updatedAt\":2,\"messages\":[]}",
      R"({"id":"c","title":"\ud800","createdAt":1,"updatedAt":2,"messages":[]})",
      R"({"id":"c","title":"t","createdAt":1,"updatedAt":2,"messages":[],"x":)" +
          std::string(200, '[') + std::string(200, ']') + "}",
      "",
  };
  for (const auto& text : conversations) {
    expect_same_as_tree_reader<Conversation>(text);
  }
  // The last text repeats "conversations" with another key in between, so a repeated field has to
  // be noticed even when the two are not adjacent.
  for (const std::string text :
       {R"({"version":1,"conversations":[]})", R"({"version":256,"conversations":[]})",
        R"({"conversations":[],"version":1,"conversations":[]})"}) {
    expect_same_as_tree_reader<ConversationStore>(text);
  }
  for (const std::string text :
       {R"([{"id":"j","prompt":"p","workspace":"w","status":"s","output":"o","startedAt":1}])",
        R"([{"id":"j","prompt":"p","workspace":"w","status":"s","output":"o","startedAt":1,)"
        R"("finishedAt":null}])",
        R"([{"id":"j","prompt":"p","workspace":"w","status":"s","output":"o","startedAt":1,)"
        R"("finishedAt":true}])"}) {
    expect_same_as_tree_reader<std::vector<AgentJob>>(text);
  }
  // Three kinds of repeated or wrong entries: a key twice within a map, a map value of the wrong
  // type, and a record field that settings_with already wrote.
  expect_same_as_tree_reader<AppSettings>(settings_with(R"(,"agentPolicies":{"a":"b","a":"c"})"));
  expect_same_as_tree_reader<AppSettings>(settings_with(R"(,"agentPolicies":{"a":1})"));
  expect_same_as_tree_reader<AppSettings>(settings_with(R"(,"autonomous":true)"));
}
// A string with escapes is sized once to its escaped length, so that a long message read into a
// record never takes twice its size; the backslashes before a quote decide whether it ends it.
TEST(JsonRecordTest, EscapedStringsAreReadWhole) {
  const std::string filler(500, 'x');
  // An even run of backslashes before a quote leaves it closing the string, an odd run escapes it:
  // \\" ends the text, \\\" goes on.
  const struct {
    std::string json;
    std::string text;
  } cases[] = {
      {'"' + filler + R"(\"a\"b")", filler + "\"a\"b"},
      {'"' + filler + R"(\\")", filler + "\\"},
      {'"' + filler + R"(\\\"\\")", filler + "\\\"\\"},
      {R"("\u00e9)" + filler + R"(\n")", "\u00e9" + filler + "\n"},
  };
  for (const auto& [json, text] : cases) {
    auto read = json::read_text<std::string>(json);
    ASSERT_TRUE(read) << json;
    EXPECT_EQ(*read, text);
    // In the first case the input is 508 bytes and the text 504. A buffer that grew by doubling
    // would end up well above 508.
    EXPECT_LE(read->capacity(), json.size());
  }
}

}  // namespace
}  // namespace halvorine

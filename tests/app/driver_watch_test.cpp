// Quick actions and clock items driven end to end through halvorine-driver, with the real
// keychain, the fake relay and the watch's own helper. Needs scripts/with-test-session.sh.

#include <gtest/gtest.h>

#include <cstdlib>

#include "common/json.h"
#include "config/build_settings.h"
#include "data/relay_link.h"
#include "data/settings_record.h"
#include "relay/watch_side.h"
#include "support/driver_process.h"
#include "support/fake_relay.h"
#include "support/temp_dir.h"
#include "support/test_keyring.h"

namespace halvorine {
namespace {

using test_support::DriverProcess;
using test_support::FakeRelay;

// Each test starts its own driver process against a temporary data home and a fake relay. The
// relay link sits in the real keychain, outside both, so the fixture clears it before and after
// each test body.
class DriverWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp and the test body is then not run, but gtest still calls
    // TearDown, so clear_link also runs for a skipped test.
    if (const auto reason = test_support::keyring_unavailable_reason(); !reason.empty()) {
      GTEST_SKIP() << reason;
    }
    // A link left by a run that was cut short would otherwise be picked up here.
    // ClockSyncAndChanges depends on the gap, since its first call expects "No paired relay link".
    clear_link();
    relay.respond("POST", "/v1/envelopes", 202, "{}");
    relay.respond("PUT", "/v1/preferences", 204, "");
  }
  void TearDown() override { clear_link(); }

  static void clear_link() {
    test_support::clear_with_secret_tool(build_settings::kIdentifier, "relay-link");
  }

  void store_link(const RelayLink& link) {
    // A failed ASSERT here leaves only this helper. The calling test is marked as failed but runs
    // on without a link, so later failures in it may just follow from this one.
    ASSERT_TRUE(test_support::store_with_secret_tool(build_settings::kIdentifier, "relay-link",
                                                     json::write_compact(link)));
  }

  std::map<std::string, std::string> environment() const {
    // Moves the driver's data directory into data_home, which is why settings_file() looks there
    // and why a settings file that exists must come from this test's driver.
    return {{"XDG_DATA_HOME", data_home.path().string()}};
  }
  std::filesystem::path settings_file() const {
    return data_home.path() / build_settings::kIdentifier / "settings.json";
  }

  // The answer line exactly as the driver wrote it.
  std::string raw_call(DriverProcess& driver, const std::string& command, const json::Json& args) {
    // The request id is fixed at 1, and callers that compare the whole line expect {"id":1,...}
    // back. A missing line becomes "<no answer>", so the comparison fails with readable text
    // instead of reading an empty optional.
    driver.send(1, command, args);
    const auto line = driver.next_line();
    return line.value_or("<no answer>");
  }

  testing::TempDir data_home;
  FakeRelay relay;
};

// Fills in only what a pinned action needs. Duration and workspace keep their defaults, which the
// push test sees as 0 and "", so timer and codex actions must have theirs set by the test.
QuickAction pinned(std::string id, std::string kind) {
  QuickAction action;
  action.id = id;
  action.label = "Action " + id;
  action.kind = std::move(kind);
  action.prompt = "Prompt " + id;
  action.showOnPebble = true;
  return action;
}

// Writes the actions with the product's own serializer and parses the text again, so the argument
// has the same field names as stored actions. The parse result is dereferenced unchecked.
json::Json as_argument(const std::vector<QuickAction>& actions) {
  return {{"actions", *json::parse(json::write_compact(actions))}};
}

TEST_F(DriverWatchTest, SaveQuickActionsRefusesOverTheLimitsAndSavesNothing) {
  DriverProcess driver(environment());
  // Thirteen unpinned actions break only the limit of 12. The six pinned ones below stay under
  // that limit and break only the limit of 5 pins.
  std::vector<QuickAction> thirteen(13, pinned("a", "chat"));
  for (auto& action : thirteen) {
    action.showOnPebble = false;
  }
  std::vector<QuickAction> six_pinned(6, pinned("a", "chat"));
  // No duration is set, so the timer keeps the default and is refused. The push test sets 90 and
  // has the same timer accepted.
  auto timer = pinned("t", "timer");
  auto codex = pinned("c", "codex");
  codex.workspace = "/nowhere";

  const std::pair<std::vector<QuickAction>, std::string> cases[] = {
      {thirteen, "Use at most 12 actions and pin at most 5 to Pebble"},
      {six_pinned, "Use at most 12 actions and pin at most 5 to Pebble"},
      {{pinned("a", "Chat")}, "Quick action is invalid"},
      {{timer}, "Timer action duration is invalid"},
      {{codex}, "Every Pebble Agent template needs an approved workspace"},
  };
  // One driver takes all the refused calls in turn, so the checks after the loop cover every one
  // of them together.
  for (const auto& [actions, expected] : cases) {
    EXPECT_EQ(driver.call("save_quick_actions", as_argument(actions))["error"], expected)
        << expected;
  }
  EXPECT_EQ(driver.call("save_quick_actions", {{"actions", "none"}})["error"],
            "invalid args `actions` for command `save_quick_actions`: invalid type: string "
            "\"none\", expected a sequence");
  // The data home starts empty, so the file's absence shows that none of the refused calls wrote
  // settings, not even a default set.
  EXPECT_FALSE(std::filesystem::exists(settings_file()));
  EXPECT_TRUE(relay.requests().empty());
}

TEST_F(DriverWatchTest, SaveQuickActionsStoresTheListAndPushesItToEveryWatch) {
  // The two watches get different secrets, so opening each post with the secret of the expected
  // watch also shows which watch it was sealed for.
  const LinkedWatch left{"watch-left", "Left", test_support::watch_secret(5), 100};
  const LinkedWatch right{"watch-right", "Right", test_support::watch_secret(6), 200};
  store_link(test_support::link_to(relay.url(), {left, right}));
  auto timer = pinned("t", "timer");
  timer.durationSeconds = 90;
  auto hidden = pinned("h", "weather");
  hidden.showOnPebble = false;
  // The unpinned action sits between two pinned ones, so the push must drop it from the middle and
  // keep the order t, s.
  const std::vector<QuickAction> list = {timer, hidden, pinned("s", "status")};

  DriverProcess driver(environment());
  const std::string answer = raw_call(driver, "save_quick_actions", as_argument(list));
  // The whole line is compared as text, so key order and spacing count too. The answer holds all
  // three actions, including the one that is not pinned.
  EXPECT_EQ(answer, R"({"id":1,"ok":)" + json::write_compact(list) + "}");
  const auto saved = json::read_text<AppSettings>(testing::read_text_file(settings_file()));
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(saved->quickActions, list);

  // The command answers once the pushes have finished.
  const auto posts = test_support::requests_to(relay, "POST", "/v1/envelopes");
  // Must be an ASSERT, because the loop below indexes posts[0] and posts[1].
  ASSERT_EQ(posts.size(), 2u);
  const LinkedWatch* watches[] = {&left, &right};
  // Posts are expected in the order of the watches in the link: left first, then right.
  for (std::size_t index = 0; index < 2; ++index) {
    const auto opened = test_support::open_on_watch(watches[index]->sharedSecret, posts[index]);
    EXPECT_EQ(opened.envelope["recipient_id"], watches[index]->deviceId);
    // Only the front of the id is fixed, for example "quick-actions-watch-left-"; what follows is
    // left open.
    EXPECT_TRUE(opened.envelope["envelope_id"].get<std::string>().starts_with(
        "quick-actions-" + watches[index]->deviceId + "-"));
    EXPECT_EQ(posts[index].header("Authorization"), "Bearer token-1");
    const auto& message = opened.value;
    EXPECT_EQ(message["reply"], "Your Pebble shortcuts are up to date.");
    EXPECT_EQ(message["status"], "Quick actions synced");
    EXPECT_EQ(message["state"], "completed");
    // Comparing the dumped text pins the type as well: the number 0 dumps as 0, while a string
    // would dump with its quotes.
    EXPECT_EQ(json::dump(message["requestId"]), "0");
    // "h" is missing because it is not pinned. The default duration 0 and the empty workspace of
    // "s" are written out rather than left out.
    EXPECT_EQ(json::dump(message["quickActions"]),
              R"([{"confirm":false,"durationSeconds":90,"id":"t","kind":"timer",)"
              R"("label":"Action t","prompt":"Prompt t","showOnPebble":true,"workspace":""},)"
              R"({"confirm":false,"durationSeconds":0,"id":"s","kind":"status",)"
              R"("label":"Action s","prompt":"Prompt s","showOnPebble":true,"workspace":""}])");
  }
}

TEST_F(DriverWatchTest, ClockSyncAndChanges) {
  // The query is part of the path the fake relay answers, so the reply depends on the driver
  // passing on cursor 12 unchanged.
  relay.respond("GET", "/v1/clocks?cursor=12", 200,
                R"({"items":[{"item_id":"t1","state":"running","fires_at":99}],"cursor":13,)"
                R"("server_time":1000})");
  relay.respond("POST", "/v1/clocks/mutations", 409,
                R"({"error":"Clock item changed elsewhere","items":[]})");
  DriverProcess driver(environment());
  EXPECT_EQ(driver.call("sync_clocks", {{"cursor", 12}})["error"], "No paired relay link");

  // The driver is already running and has just refused a call for want of a link. The next call
  // succeeds, so the link has to be looked up per call and not once at start.
  store_link(test_support::link_to(relay.url(), {}));
  const auto synced = driver.call("sync_clocks", {{"cursor", 12}});
  ASSERT_TRUE(synced.contains("ok")) << synced.dump();
  EXPECT_EQ(synced["ok"]["cursor"], 13);
  EXPECT_EQ(synced["ok"]["serverTime"], 1000);
  // The relay's reply has no conflicts field, yet the answer carries an empty list. In the same
  // way server_time becomes serverTime and item_id becomes itemId.
  EXPECT_EQ(synced["ok"]["conflicts"], json::Json::array());
  EXPECT_EQ(synced["ok"]["items"][0]["itemId"], "t1");
  EXPECT_EQ(synced["ok"]["items"][0]["label"], nullptr);

  const auto refused = driver.call(
      "mutate_clocks", {{"mutations", {{{"itemId", "t1"}, {"action", "pause"}}}}, {"cursor", 13}});
  // On a 409 the caller gets the relay's own error text, not a general message about the status.
  EXPECT_EQ(refused["error"], "Clock item changed elsewhere");
  const auto posted = test_support::requests_to(relay, "POST", "/v1/clocks/mutations");
  ASSERT_EQ(posted.size(), 1u);
  const auto body = json::parse(posted[0].body);
  ASSERT_TRUE(body);
  EXPECT_EQ((*body)["cursor"], 13);
  // The way out is the reverse of the sync: itemId from the caller reaches the relay as item_id,
  // and the fires_at that was not given reads as null.
  EXPECT_EQ((*body)["mutations"][0]["item_id"], "t1");
  EXPECT_EQ((*body)["mutations"][0]["action"], "pause");
  EXPECT_EQ((*body)["mutations"][0]["fires_at"], nullptr);
}

TEST_F(DriverWatchTest, ClockArgumentsAreCheckedBeforeAnythingIsSent) {
  // With a link in place a call that got past the argument checks could reach the relay, which
  // gives the empty request list at the end its meaning.
  store_link(test_support::link_to(relay.url(), {}));
  DriverProcess driver(environment());
  // One more than the limit of 32. The entries are empty objects, yet the expected error is about
  // the count and not about their missing fields.
  const std::vector<json::Json> too_many(33, json::Json::object());
  EXPECT_EQ(
      driver.call("mutate_clocks", {{"mutations", json::Json::array()}, {"cursor", 0}})["error"],
      "Submit between one and 32 clock changes");
  EXPECT_EQ(driver.call("mutate_clocks", {{"mutations", too_many}, {"cursor", 0}})["error"],
            "Submit between one and 32 clock changes");
  // The changes are read before the cursor.
  const std::string mutations_error =
      driver.call("mutate_clocks", {{"mutations", {{"a", 1}}}, {"cursor", -1}})["error"];
  // The braces {{"a", 1}} build the object {"a":1}, not a list, so mutations has the wrong type.
  // Cursor -1 is wrong as well, and the error that comes back tells which was read first.
  EXPECT_TRUE(mutations_error.starts_with("invalid args `mutations` for command `mutate_clocks`"))
      << mutations_error;
  const std::string cursor_error = driver.call("sync_clocks", {{"cursor", -1}})["error"];
  EXPECT_TRUE(cursor_error.starts_with("invalid args `cursor` for command `sync_clocks`"))
      << cursor_error;
  const std::string missing = driver.call("sync_clocks", json::Json::object())["error"];
  EXPECT_EQ(missing,
            "invalid args `cursor` for command `sync_clocks`: command sync_clocks "
            "missing required key cursor");
  EXPECT_TRUE(relay.requests().empty());
}

}  // namespace
}  // namespace halvorine

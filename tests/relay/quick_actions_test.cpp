/*
 * Checks the rules for a list of quick actions, the JSON message built from it, and the save that
 * stores it and posts it to linked watches. The first two tests call plain functions on lists made
 * by the helpers below. The save tests share a fixture with settings in a temporary directory,
 * secrets in memory and a fake relay that records requests. A test stores the settings and link it
 * needs before it saves, then reads the settings back and opens the recorded posts with the
 * watch's own secret.
 */
#include "relay/quick_actions.h"

#include <gtest/gtest.h>

#include "common/clock.h"
#include "data/settings_file.h"
#include "relay/watch_side.h"
#include "support/memory_secret_store.h"
#include "support/temp_dir.h"

namespace halvorine::relay {
namespace {

using test_support::FakeRelay;

// These texts are compared with the returned errors, so a message reworded in the code under test
// has to be changed here too.
constexpr const char* kTooMany = "Use at most 12 actions and pin at most 5 to Pebble";
constexpr const char* kInvalid = "Quick action is invalid";
constexpr const char* kTimer = "Timer action duration is invalid";
constexpr const char* kWorkspace = "Every Pebble Agent template needs an approved workspace";

// Fills the fields within their limits, so that a test can spoil one of them and know which rule
// answered. Only a timer gets a duration, because 0 is refused for a timer but accepted for a
// chat.
QuickAction action(std::string id, std::string kind = "chat", bool pinned = false) {
  QuickAction made;
  made.id = std::move(id);
  made.label = "Label " + made.id;
  made.kind = std::move(kind);
  made.prompt = "Do it";
  made.showOnPebble = pinned;
  if (made.kind == "timer") {
    made.durationSeconds = 60;
  }
  return made;
}

// Ids run from a0 and the pins go to the front: actions(12, 5) pins a0 to a4. A `pinned` above
// `count` pins the whole list.
std::vector<QuickAction> actions(std::size_t count, std::size_t pinned) {
  std::vector<QuickAction> list;
  for (std::size_t index = 0; index < count; ++index) {
    list.push_back(action("a" + std::to_string(index), "chat", index < pinned));
  }
  return list;
}

// `times` counts pieces, not bytes. 24 times "é" is 48 bytes of UTF-8 but 24 characters, which is
// how the cases tell a character limit from a byte limit.
std::string repeated(std::string_view piece, std::size_t times) {
  std::string text;
  for (std::size_t index = 0; index < times; ++index) {
    text += piece;
  }
  return text;
}

TEST(ValidateQuickActions, Limits) {
  struct Case {
    const char* name;
    std::vector<QuickAction> list;
    Status expected;
  };
  // Gives each case a fresh action, so no case inherits another's change. `change` gets it by
  // reference and may replace it altogether, as the timer cases do.
  const auto with = [](auto change) {
    auto single = action("x");
    change(single);
    return std::vector<QuickAction>{single};
  };
  // The counts are checked before any action is looked at.
  auto thirteen = actions(13, 0);
  // On its own this kind gives kInvalid, as the "kind Chat" case shows, so kTooMany can only come
  // from the count.
  thirteen[0].kind = "Chat";
  auto six_pinned = actions(6, 6);
  six_pinned[0].id.clear();

  // An empty Status means success. Limits are tried from both sides: 12 and 13 actions, 5 and 6
  // pins, prompts of 500 and 501, timers of 86400 and 86401. The label with a leading space has 25
  // characters and would have 24 once trimmed; its refusal shows that the length is taken
  // untrimmed.
  const Case cases[] = {
      {"empty list", {}, {}},
      {"12 with 5 pinned", actions(12, 5), {}},
      {"13 actions", thirteen, fail(kTooMany)},
      {"6 pinned", six_pinned, fail(kTooMany)},
      {"empty id", with([](QuickAction& a) { a.id.clear(); }), fail(kInvalid)},
      {"space id", with([](QuickAction& a) { a.id = " "; }), {}},
      {"blank label", with([](QuickAction& a) { a.label = "  "; }), fail(kInvalid)},
      {"ideographic space label", with([](QuickAction& a) { a.label = "\u3000"; }), fail(kInvalid)},
      {"label 24 + leading space", with([](QuickAction& a) { a.label = " " + repeated("x", 24); }),
       fail(kInvalid)},
      {"label 24 two-byte characters",
       with([](QuickAction& a) { a.label = repeated("é", 24); }),
       {}},
      {"prompt 500", with([](QuickAction& a) { a.prompt = repeated("ü", 500); }), {}},
      {"prompt 501", with([](QuickAction& a) { a.prompt = repeated("u", 501); }), fail(kInvalid)},
      {"empty prompt", with([](QuickAction& a) { a.prompt.clear(); }), {}},
      {"kind Chat", with([](QuickAction& a) { a.kind = "Chat"; }), fail(kInvalid)},
      {"timer 0", with([](QuickAction& a) {
         a = action("t", "timer");
         // Has to follow the replacement, which sets the duration to 60.
         a.durationSeconds = 0;
       }),
       fail(kTimer)},
      {"timer 86401", with([](QuickAction& a) {
         a = action("t", "timer");
         a.durationSeconds = 86401;
       }),
       fail(kTimer)},
      {"timer 86400",
       with([](QuickAction& a) {
         a = action("t", "timer");
         a.durationSeconds = 86400;
       }),
       {}},
      {"chat with duration 0", with([](QuickAction& a) { a.durationSeconds = 0; }), {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(validate_quick_actions(c.list), c.expected) << c.name;
  }

  // The first failing action decides.
  auto bad_timer_then_bad_label = actions(2, 0);
  bad_timer_then_bad_label[0] = action("t", "timer");
  bad_timer_then_bad_label[0].durationSeconds = 0;
  // A check that went through the list rule by rule, not action by action, could answer kInvalid
  // for this label first.
  bad_timer_then_bad_label[1].label.clear();
  EXPECT_EQ(validate_quick_actions(bad_timer_then_bad_label), fail(kTimer));
}

TEST(QuickActionsMessage, CarriesTheFirstFivePinnedWithSortedKeys) {
  auto list = actions(8, 0);
  // Six pins are more than validation allows, so the message itself has to cut the list. With a0
  // and a3 unpinned, taking five must skip over a3 and stop before a7.
  for (const std::size_t index : {1u, 2u, 4u, 5u, 6u, 7u}) {
    list[index].showOnPebble = true;
  }
  const auto message = quick_actions_message(list);
  // The 16 characters are the brace, the key with its quotes (14) and the colon.
  EXPECT_EQ(json::dump(message).substr(0, 16), R"({"quickActions":)");
  const auto& pinned = message["quickActions"];
  ASSERT_EQ(pinned.size(), 5u);
  const char* expected_ids[] = {"a1", "a2", "a4", "a5", "a6"};
  for (std::size_t index = 0; index < 5; ++index) {
    EXPECT_EQ(pinned[index]["id"], expected_ids[index]);
  }
  EXPECT_EQ(json::dump(pinned[0]),
            R"({"confirm":false,"durationSeconds":0,"id":"a1","kind":"chat","label":"Label a1",)"
            R"("prompt":"Do it","showOnPebble":true,"workspace":""})");
  // No value in this list holds a bracket, so the first "]" closes the action array and the rest
  // is what follows it.
  EXPECT_EQ(json::dump(message).substr(json::dump(message).find("]") + 1),
            R"(,"reply":"Your Pebble shortcuts are up to date.","requestId":0,)"
            R"("state":"completed","status":"Quick actions synced"})");
}

// Each test starts without a link and with no settings file. A test that expects posts calls
// link() first.
class SaveQuickActions : public ::testing::Test {
 protected:
  void SetUp() override {
    relay.respond("POST", "/v1/envelopes", 202, "{}");
    // Saving settings while a link is stored also pushes preferences, so this route has to answer
    // as well.
    relay.respond("PUT", "/v1/preferences", 204, "");
  }

  // A failed ASSERT in this helper leaves only the helper: the calling test is marked as failed
  // but goes on.
  void link(std::vector<LinkedWatch> watches) {
    ASSERT_TRUE(save_relay_link(data, test_support::link_to(relay.url(), std::move(watches))));
  }

  void store_settings(const AppSettings& settings) { ASSERT_TRUE(save_settings(data, settings)); }

  // Leaves out the preferences requests, so that counts and positions refer to envelopes alone.
  std::vector<test_support::RecordedRequest> posts() const {
    return test_support::requests_to(relay, "POST", "/v1/envelopes");
  }

  testing::TempDir dir;
  std::shared_ptr<testing::MemorySecretStore> secrets =
      std::make_shared<testing::MemorySecretStore>();
  // Members are built in the order of declaration, so `dir` and `secrets` have to stay above this
  // one.
  LocalData data{dir.path(), secrets};
  FakeRelay relay;
};

// The workspace is compared with the roots as plain text, so "/w/" and " /w" do not match "/w".
// Only an empty workspace falls back to the default, and that default must itself be a root.
TEST_F(SaveQuickActions, PinnedCodexTemplatesNeedAnApprovedWorkspace) {
  struct Case {
    const char* name;
    std::vector<std::string> roots;
    std::string default_workspace;
    std::string workspace;
    bool pinned;
    Status expected;
  };
  const Case cases[] = {
      {"no roots", {}, "", "/w", true, fail(kWorkspace)},
      {"no roots, unpinned", {}, "", "/w", false, {}},
      {"exact root", {"/a", "/w"}, "", "/w", true, {}},
      {"trailing slash", {"/w"}, "", "/w/", true, fail(kWorkspace)},
      {"untrimmed", {"/w"}, "", " /w", true, fail(kWorkspace)},
      {"empty takes the default root", {"/w"}, "/w", "", true, {}},
      {"empty with empty default", {"/w"}, "", "", true, fail(kWorkspace)},
      {"default not a root", {"/w"}, "/v", "", true, fail(kWorkspace)},
      {"blank is not empty", {"/w"}, "/w", " ", true, fail(kWorkspace)},
  };
  for (const auto& c : cases) {
    auto settings = AppSettings::make_default();
    settings.workspaceRoots = c.roots;
    settings.defaultRemoteWorkspace = c.default_workspace;
    // Puts the default actions back. Otherwise a refused case would find the list stored by an
    // earlier success and the check for nothing saved would fail.
    store_settings(settings);
    auto codex = action("c", "codex", c.pinned);
    codex.workspace = c.workspace;
    // The pinned chat action has no workspace and stands first, so the cases also show that the
    // rule is for codex actions and is applied beyond the first one.
    const std::vector<QuickAction> list = {action("first", "chat", true), codex};

    const auto saved = save_quick_actions(data, list);
    const auto stored = load_settings(data);
    ASSERT_TRUE(stored);
    if (c.expected) {
      ASSERT_TRUE(saved) << c.name << ": " << saved.error();
      EXPECT_EQ(*saved, list) << c.name;
      EXPECT_EQ(stored->quickActions, list) << c.name;
    } else {
      EXPECT_EQ(saved.error(), c.expected.error()) << c.name;
      EXPECT_EQ(stored->quickActions, default_quick_actions()) << c.name << ": nothing saved";
    }
  }
}

TEST_F(SaveQuickActions, RefusalsLeaveTheFileAsItWas) {
  auto settings = AppSettings::make_default();
  settings.weatherUnits = "kelvin";
  const std::string stored = json::write_pretty(settings);
  testing::write_text_file(dir / "settings.json", stored);
  // A valid list still fails on the units already in the file. In the next call both the list and
  // the units are wrong, and the list's error wins.
  EXPECT_EQ(save_quick_actions(data, actions(2, 1)),
            fail("Weather units must be metric or imperial"));
  EXPECT_EQ(save_quick_actions(data, actions(13, 0)), fail(kTooMany));
  EXPECT_EQ(testing::read_text_file(dir / "settings.json"), stored);

  // A file that cannot be loaded has to give the loading error unchanged and stay in place, not be
  // overwritten with defaults.
  testing::write_text_file(dir / "settings.json", "{\"relayUrl\": 1}");
  const auto damaged = save_quick_actions(data, actions(1, 0));
  ASSERT_FALSE(damaged);
  EXPECT_EQ(damaged.error(), load_settings(data).error());
  EXPECT_EQ(testing::read_text_file(dir / "settings.json"), "{\"relayUrl\": 1}");
}

TEST_F(SaveQuickActions, SavesKeepsOtherSettingsAndSendsNothingWithoutALink) {
  auto settings = AppSettings::make_default();
  settings.weatherCity = "Tromsø";
  settings.autonomous = false;
  store_settings(settings);
  // The ids are out of alphabetical order, so a save that sorted them would fail the comparisons
  // below.
  std::vector<QuickAction> list = {action("z", "timer", true), action("a", "status")};
  list[0].durationSeconds = 86400;

  const auto saved = save_quick_actions(data, list);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(*saved, list);
  // Comparing the whole settings catches a change to any other field as well.
  settings.quickActions = list;
  EXPECT_EQ(load_settings(data), settings);
  EXPECT_TRUE(relay.requests().empty());
}

TEST_F(SaveQuickActions, PushesThePinnedActionsToEveryLinkedWatch) {
  const LinkedWatch first{"watch-a", "Left", test_support::watch_secret(1), 10};
  const LinkedWatch second{"watch-b", "Right", test_support::watch_secret(2), 20};
  link({first, second});
  auto list = actions(7, 0);
  for (const std::size_t index : {0u, 2u, 3u, 4u, 5u}) {
    list[index].showOnPebble = true;
  }

  // The envelope id ends in the time of the push in seconds, so it has to lie between these two
  // readings.
  const auto before = now();
  const auto saved = save_quick_actions(data, list);
  const auto after = now();
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(*saved, list);

  const auto sent = posts();
  ASSERT_EQ(sent.size(), 2u);
  // Expects the posts in the order of the watches in the link.
  const LinkedWatch* watches[] = {&first, &second};
  for (std::size_t index = 0; index < 2; ++index) {
    const auto& watch = *watches[index];
    EXPECT_EQ(sent[index].header("Authorization"), "Bearer token-1");
    EXPECT_EQ(sent[index].header("X-Halvorine-Device"), "mac-1");
    // The two watches have different secrets, so opening with this one also shows for whom the
    // message was sealed.
    const auto opened = test_support::open_on_watch(watch.sharedSecret, sent[index]);
    EXPECT_EQ(opened.value, quick_actions_message(list));
    EXPECT_EQ(opened.value["quickActions"].size(), 5u);
    EXPECT_EQ(opened.envelope["recipient_id"], watch.deviceId);
    const std::string id = opened.envelope["envelope_id"];
    const std::string prefix = "quick-actions-" + watch.deviceId + "-";
    // Stops the test here, because substr and stoull could throw on an id of another form.
    ASSERT_TRUE(id.starts_with(prefix)) << id;
    const auto seconds = std::stoull(id.substr(prefix.size()));
    EXPECT_GE(seconds, before);
    EXPECT_LE(seconds, after);
  }
}

TEST_F(SaveQuickActions, AnEmptyListReachesTheWatchAsAnEmptyArray) {
  const LinkedWatch watch{"watch-a", "Left", test_support::watch_secret(1), 10};
  link({watch});
  ASSERT_TRUE(save_quick_actions(data, {}));
  const auto sent = posts();
  ASSERT_EQ(sent.size(), 1u);
  // A null or a missing key would not equal an empty array.
  EXPECT_EQ(test_support::open_on_watch(watch.sharedSecret, sent[0]).value["quickActions"],
            json::Json::array());
  EXPECT_EQ(load_settings(data)->quickActions, std::vector<QuickAction>{});
}

TEST_F(SaveQuickActions, AWatchThatCannotBeReachedIsSkipped) {
  relay.respond("POST", "/v1/envelopes", 500, "{\"error\":\"down\"}");
  // No message can be sealed with this secret, so nothing is posted for it. The other two posts
  // are answered with 500. That makes two requests for three watches, and the save still succeeds.
  const LinkedWatch broken{"watch-broken", "Old", "not-a-key", 1};
  const LinkedWatch refused{"watch-refused", "Left", test_support::watch_secret(1), 2};
  const LinkedWatch last{"watch-last", "Right", test_support::watch_secret(2), 3};
  link({broken, refused, last});

  const auto saved = save_quick_actions(data, actions(3, 2));
  ASSERT_TRUE(saved) << saved.error();
  const auto sent = posts();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(test_support::open_on_watch(refused.sharedSecret, sent[0]).envelope["recipient_id"],
            "watch-refused");
  EXPECT_EQ(test_support::open_on_watch(last.sharedSecret, sent[1]).envelope["recipient_id"],
            "watch-last");
}

TEST_F(SaveQuickActions, TheSingleWatchFormOfAnOlderLinkIsPushedToo) {
  // Here the secret and the watch id stand in the link itself and the watch list is empty. The
  // push has to treat that as one linked watch.
  auto older = test_support::link_to(relay.url(), {});
  older.sharedSecret = test_support::watch_secret(9);
  older.watchDeviceId = "watch-old";
  ASSERT_TRUE(save_relay_link(data, older));
  ASSERT_TRUE(save_quick_actions(data, actions(1, 1)));
  const auto sent = posts();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(test_support::open_on_watch(older.sharedSecret, sent[0]).envelope["recipient_id"],
            "watch-old");
}

}  // namespace
}  // namespace halvorine::relay

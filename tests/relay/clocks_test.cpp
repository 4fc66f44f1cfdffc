/*
 * Checks the clock side of the relay: converting items between the relay's snake_case and the
 * interface's camelCase, the two requests that fetch and change clocks, and the pass that
 * announces timers which have run out. The requests load the relay link from local data, while the
 * announcing pass is handed its link directly. A fake relay answers by method and path and records
 * what it was sent, so the tests can check both directions. The announcing pass also keeps a set
 * of keys between runs, which is what stops repeated notifications.
 */
#include "relay/clocks.h"

#include <gtest/gtest.h>

#include "common/clock.h"
#include "data/settings_file.h"
#include "relay/watch_side.h"
#include "support/memory_secret_store.h"
#include "support/recording_notifier.h"
#include "support/temp_dir.h"

namespace halvorine::relay {
namespace {

using test_support::FakeRelay;
using Shown = test_support::RecordingNotifier::Shown;

// Kept in alphabetical order, because iterating an object yields its keys sorted and the tests
// compare whole lists.
const std::vector<std::string> kItemKeys = {
    "accumulatedMs", "alarmLocalTime", "deletedAt", "durationMs",     "firesAt",    "itemId",
    "kind",          "label",          "laps",      "originDeviceId", "repeatDays", "revision",
    "startedAt",     "state",          "timezone",  "updatedAt"};

// Returning the full list lets one comparison catch a missing key as well as an unexpected one.
std::vector<std::string> keys_of(const json::Json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) {
    keys.push_back(key);
  }
  return keys;
}

TEST(ClockConversions, CopyEveryValueAndFillTheRestWithNull) {
  // Several values have an unusual type for their field, such as `false` for `deleted_at` and a
  // fraction for `accumulated_ms`. They must pass through untouched, because the conversion
  // renames keys and does not check values. `extra` has no counterpart and is dropped.
  const json::Json relay_item = {{"item_id", "t1"},
                                 {"kind", "timer"},
                                 {"label", "Tea"},
                                 {"state", "running"},
                                 {"duration_ms", 180000},
                                 {"accumulated_ms", 1.5},
                                 {"started_at", "x"},
                                 {"fires_at", 1700000000000},
                                 {"alarm_local_time", "07:30"},
                                 {"repeat_days", {1, 2}},
                                 {"timezone", nullptr},
                                 {"laps", json::Json::array()},
                                 {"origin_device_id", "w"},
                                 {"revision", 4},
                                 {"updated_at", -3},
                                 {"deleted_at", false},
                                 {"extra", "dropped"}};
  const auto item = clock_item_for_ui(relay_item);
  EXPECT_EQ(keys_of(item), kItemKeys);
  EXPECT_EQ(item["itemId"], "t1");
  EXPECT_EQ(item["accumulatedMs"], 1.5);
  EXPECT_EQ(item["firesAt"], 1700000000000u);
  EXPECT_EQ(item["repeatDays"], json::Json({1, 2}));
  EXPECT_EQ(item["updatedAt"], -3);
  EXPECT_EQ(item["deletedAt"], false);
  EXPECT_EQ(item["timezone"], nullptr);

  // Input that is no object still gives the complete set of keys, all null, so a reader can rely
  // on each key being present.
  for (const json::Json& not_an_object : {json::Json(nullptr), json::Json("t1"), json::Json({1})}) {
    const auto empty = clock_item_for_ui(not_an_object);
    EXPECT_EQ(keys_of(empty), kItemKeys);
    for (const auto& [key, value] : empty.items()) {
      EXPECT_EQ(value, nullptr) << key;
    }
  }

  // Only the camelCase name is read on the way to the relay: `firesAt` supplies 5000 and the
  // `fires_at` of 1 is ignored. Keys that were not given are sent as null.
  EXPECT_EQ(json::dump(clock_mutation_for_relay({{"firesAt", 5000}, {"fires_at", 1}})),
            R"({"action":null,"alarm_local_time":null,"base_revision":null,"duration_ms":null,)"
            R"("fires_at":5000,"item_id":null,"kind":null,"label":null,"operation_id":null,)"
            R"("repeat_days":null,"state":null,"timezone":null})");
  EXPECT_EQ(clock_mutation_for_relay({{"operationId", "op"}, {"baseRevision", 3}})["base_revision"],
            3);
}

TEST(ClockConversions, SyncReplies) {
  // The nested braces make `items` an array holding one object. The reply leaves out `conflicts`
  // and `server_time`, which become an empty array and null.
  const auto bare = clock_sync_for_ui({{"items", {{{"item_id", "a"}}}}, {"cursor", 9}});
  EXPECT_EQ(bare["conflicts"], json::Json::array());
  EXPECT_EQ(bare["serverTime"], nullptr);
  EXPECT_EQ(bare["cursor"], 9);
  ASSERT_EQ(bare["items"].size(), 1u);
  EXPECT_EQ(bare["items"][0]["itemId"], "a");
  EXPECT_EQ(keys_of(bare),
            (std::vector<std::string>{"conflicts", "cursor", "items", "serverTime"}));

  // A list of the wrong type becomes an empty array, but a malformed entry inside `conflicts` is
  // kept: the object without known keys and the bare 7 each yield a conflict with an all-null
  // item. The cursor is copied as it is, even as text.
  const auto full = clock_sync_for_ui(
      {{"items", "not a list"},
       {"conflicts", {{{"operation_id", "op-1"}, {"item", {{"item_id", "b"}}}}, {{"x", 1}}, 7}},
       {"cursor", "c"},
       {"server_time", 123}});
  EXPECT_EQ(full["items"], json::Json::array());
  EXPECT_EQ(full["cursor"], "c");
  EXPECT_EQ(full["serverTime"], 123);
  ASSERT_EQ(full["conflicts"].size(), 3u);
  EXPECT_EQ(full["conflicts"][0]["operationId"], "op-1");
  EXPECT_EQ(full["conflicts"][0]["item"]["itemId"], "b");
  EXPECT_EQ(full["conflicts"][1]["operationId"], nullptr);
  EXPECT_EQ(full["conflicts"][1]["item"], clock_item_for_ui(nullptr));
  EXPECT_EQ(full["conflicts"][2]["item"], clock_item_for_ui(nullptr));

  EXPECT_EQ(json::dump(clock_sync_for_ui("garbage")),
            R"({"conflicts":[],"cursor":null,"items":[],"serverTime":null})");
}

// Saves a link to the fake relay before each test, so that the calls under test find the address
// and credentials through `data`. The secret store stays reachable so a test can take the link
// away again.
class ClockRequests : public ::testing::Test {
 protected:
  void SetUp() override {
    // Stored with a trailing slash: the commands trim it again.
    auto link = test_support::link_to(relay.url() + "/", {});
    ASSERT_TRUE(save_relay_link(data, link));
  }

  testing::TempDir dir;
  std::shared_ptr<testing::MemorySecretStore> secrets =
      std::make_shared<testing::MemorySecretStore>();
  // Must follow `dir` and `secrets`, since members are initialised in the order of declaration and
  // this one is built from both.
  LocalData data{dir.path(), secrets};
  FakeRelay relay;
};

TEST_F(ClockRequests, SyncFetchesFromTheCursorWithTheCredentials) {
  // The cursor is the largest unsigned 64-bit value. Passing it through a signed type would give
  // -1, and the request would no longer match this path.
  relay.respond("GET", "/v1/clocks?cursor=18446744073709551615", 200,
                R"({"items":[{"item_id":"t1","fires_at":5}],"cursor":44,"server_time":1})");
  const auto synced = sync_clocks(data, 18446744073709551615u);
  ASSERT_TRUE(synced) << synced.error();
  EXPECT_EQ((*synced)["cursor"], 44);
  EXPECT_EQ((*synced)["items"][0]["firesAt"], 5);
  const auto requests = relay.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer token-1");
  EXPECT_EQ(requests[0].header("X-Halvorine-Device"), "mac-1");
  EXPECT_EQ(requests[0].body, "");
}

TEST_F(ClockRequests, MutationsAreConvertedAndPostedWithTheCursor) {
  relay.respond("POST", "/v1/clocks/mutations", 200, R"({"items":[],"cursor":8})");
  // The braces give a list with one change that sets only `firesAt`. The body is compared as exact
  // text further down, so the eleven null keys and their sorted order count too.
  const auto changed = mutate_clocks(data, {{{"firesAt", 5000}}}, 7);
  ASSERT_TRUE(changed) << changed.error();
  EXPECT_EQ(json::dump(*changed), R"({"conflicts":[],"cursor":8,"items":[],"serverTime":null})");
  const auto requests = relay.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/v1/clocks/mutations");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer token-1");
  EXPECT_EQ(requests[0].body,
            R"({"cursor":7,"mutations":[{"action":null,"alarm_local_time":null,)"
            R"("base_revision":null,"duration_ms":null,"fires_at":5000,"item_id":null,)"
            R"("kind":null,"label":null,"operation_id":null,"repeat_days":null,"state":null,)"
            R"("timezone":null}]})");
}

TEST_F(ClockRequests, BetweenOneAndThirtyTwoChanges) {
  relay.respond("POST", "/v1/clocks/mutations", 200, "{}");
  const std::vector<json::Json> none;
  // One more than the limit. Both bad sizes are refused before anything is sent, which the empty
  // request list confirms.
  const std::vector<json::Json> too_many(33, json::Json::object());
  EXPECT_EQ(mutate_clocks(data, none, 0), fail("Submit between one and 32 clock changes"));
  EXPECT_EQ(mutate_clocks(data, too_many, 0), fail("Submit between one and 32 clock changes"));
  EXPECT_TRUE(relay.requests().empty());

  std::vector<json::Json> most;
  // Exactly 32 changes are accepted, and numbering them shows that none is lost and the last stays
  // last.
  for (int index = 0; index < 32; ++index) {
    most.push_back({{"operationId", "op-" + std::to_string(index)}});
  }
  ASSERT_TRUE(mutate_clocks(data, most, 0));
  const auto sent = json::parse(relay.requests().at(0).body);
  ASSERT_TRUE(sent);
  ASSERT_EQ((*sent)["mutations"].size(), 32u);
  EXPECT_EQ((*sent)["mutations"][31]["operation_id"], "op-31");
}

TEST_F(ClockRequests, FailureTexts) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    std::string expected;
  };
  const std::string html = "<html><body>Bad gateway</body></html>";
  // The body is parsed before the status matters, so an HTML page gives the parser's error with
  // 200 and with 500 alike, and an empty 204 fails as well. With a failing status and valid JSON,
  // a textual `error` is passed on and anything else becomes the general sentence. The parser's
  // texts are computed here, so its wording is not fixed by the test.
  const Case cases[] = {
      {"409 with an error text", 409, R"({"error":"Revision conflict"})", "Revision conflict"},
      {"500 with an empty object", 500, "{}", "Clock sync failed"},
      {"403 with an error that is no text", 403, R"({"error":{"code":1}})", "Clock sync failed"},
      {"404 with an array", 404, "[]", "Clock sync failed"},
      {"200 with an HTML page", 200, html, json::parse(html).error()},
      {"500 with an HTML page", 500, html, json::parse(html).error()},
      {"204 with no body", 204, "", json::parse("").error()},
  };
  for (const auto& c : cases) {
    relay.respond("GET", "/v1/clocks?cursor=1", c.status, c.body);
    EXPECT_EQ(sync_clocks(data, 1), fail(c.expected)) << c.name;
  }

  // Replaces the link with a local port where no server is expected, so the connection itself
  // fails. The size check below makes sure that a cause follows the prefix.
  ASSERT_TRUE(save_relay_link(data, test_support::link_to("http://127.0.0.1:1", {})));
  const auto unreachable = sync_clocks(data, 1);
  ASSERT_FALSE(unreachable);
  EXPECT_TRUE(unreachable.error().starts_with("Clock sync is unavailable: "))
      << unreachable.error();
  EXPECT_GT(unreachable.error().size(), std::string("Clock sync is unavailable: ").size());

  // The link cannot be loaded without its stored secret, and both calls then report the missing
  // pairing instead of a connection error.
  secrets->erase("relay-link");
  EXPECT_EQ(sync_clocks(data, 1), fail("No paired relay link"));
  EXPECT_EQ(mutate_clocks(data, {json::Json::object()}, 1), fail("No paired relay link"));
}

// Runs the announcing pass by hand, one `cycle` at a time. `notified` lives as long as the
// fixture, so successive cycles see the keys left by earlier ones.
class DueClocks : public ::testing::Test {
 protected:
  void SetUp() override { answer_items({}); }

  void answer_items(const std::vector<json::Json>& items, int status = 200) {
    // The pass asks from cursor 0 each time, so one path serves all tests here, and a later answer
    // takes the place of the earlier one.
    relay.respond("GET", "/v1/clocks?cursor=0", status, json::dump({{"items", json::Json(items)}}));
  }

  void cycle() { notify_due_clocks(client, link, data, notified, &notifier); }

  // A null label leaves the key out altogether, which differs from a label that is present with
  // the wrong type.
  static json::Json running(std::string id, json::Json fires_at, json::Json label = "Tea") {
    json::Json item = {{"item_id", std::move(id)}, {"state", "running"}, {"fires_at", fires_at}};
    if (!label.is_null()) {
      item["label"] = std::move(label);
    }
    return item;
  }

  testing::TempDir dir;
  LocalData data{dir.path(), std::make_shared<testing::MemorySecretStore>()};
  FakeRelay relay;
  RelayLink link = test_support::link_to(relay.url(), {});
  platform::HttpClient client;
  Guarded<std::set<std::string>> notified;
  test_support::RecordingNotifier notifier;
  // One second before the fixture was set up, in the milliseconds that `fires_at` uses.
  std::uint64_t past = now() * 1000 - 1000;
};

TEST_F(DueClocks, EachItemIsAnnouncedOncePerFireTime) {
  answer_items({running("t1", past), running("t2", past, nullptr)});
  cycle();
  // The second cycle gets the same answer and must add nothing. `t2` has no label and is announced
  // with the substitute text.
  cycle();
  EXPECT_EQ(notifier.shown(), (std::vector<Shown>{{"Halvorine", "Tea is ready"},
                                                  {"Halvorine", "Clock finished is ready"}}));

  // Restarted with a new fire time: announced again.
  answer_items({running("t1", past + 1), running("t2", past)});
  cycle();
  ASSERT_EQ(notifier.shown().size(), 3u);
  EXPECT_EQ(notifier.shown()[2], (Shown{"Halvorine", "Tea is ready"}));
  EXPECT_EQ(*notified.lock(),
            (std::set<std::string>{"t1:" + std::to_string(past), "t1:" + std::to_string(past + 1),
                                   "t2:" + std::to_string(past)}));

  const auto requests = relay.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].path, "/v1/clocks?cursor=0");
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer token-1");
  EXPECT_EQ(requests[0].header("X-Halvorine-Device"), "mac-1");
}

TEST_F(DueClocks, OnlyRunningItemsWithAPastIntegerFireTime) {
  const auto later = now() * 1000 + 600000;
  json::Json paused = running("p", past);
  paused["state"] = "paused";
  json::Json state_not_text = running("s", past);
  state_not_text["state"] = json::Json::array({"running"});
  // Just two items qualify. `zero` shows that 0 is a valid fire time, and `now` that a time
  // already reached counts as due. Their labels, 42 and an object, are no text and give way to the
  // substitute. A fire time of 1000.0 is refused although it is whole, because it is stored as a
  // floating-point number.
  answer_items({paused, state_not_text, running("text", std::to_string(past)),
                running("negative", -5), running("fraction", 1000.5),
                running("whole float", 1000.0), running("future", later),
                running("missing", nullptr), "not an item", running("zero", 0, 42),
                running("now", now() * 1000, json::Json::object())});
  cycle();
  EXPECT_EQ(notifier.shown(), (std::vector<Shown>{{"Halvorine", "Clock finished is ready"},
                                                  {"Halvorine", "Clock finished is ready"}}));
  EXPECT_EQ(notified.lock()->count("zero:0"), 1u);
}

TEST_F(DueClocks, ItemIdsThatAreNoTextShareTheEmptyId) {
  json::Json numbered = running("", past, "First");
  numbered["item_id"] = 5;
  json::Json missing = running("", past, "Second");
  missing.erase("item_id");
  // Both ids are read as empty, so both items get the key made of a colon and the fire time. The
  // second therefore counts as already announced.
  answer_items({numbered, missing});
  cycle();
  EXPECT_EQ(notifier.shown(), (std::vector<Shown>{{"Halvorine", "First is ready"}}));
  EXPECT_EQ(*notified.lock(), (std::set<std::string>{":" + std::to_string(past)}));
}

TEST_F(DueClocks, StatusIsNotExaminedButTheBodyMustBeJson) {
  // A 503 whose body holds valid items is announced like any other answer.
  answer_items({running("t1", past)}, 503);
  cycle();
  EXPECT_EQ(notifier.shown().size(), 1u);

  relay.respond("GET", "/v1/clocks?cursor=0", 200, "<html>");
  cycle();
  // Valid JSON whose `items` is an object and not an array also announces nothing.
  relay.respond("GET", "/v1/clocks?cursor=0", 200, R"({"items":{"item_id":"x"}})");
  cycle();
  EXPECT_EQ(notifier.shown().size(), 1u);

  // The link is passed on each cycle, so this change takes effect without saving it. A failed
  // connection ends the pass quietly.
  link.relayUrl = "http://127.0.0.1:1";
  cycle();
  EXPECT_EQ(notifier.shown().size(), 1u);
}

TEST_F(DueClocks, OffInTheSettingsMeansNoFetch) {
  answer_items({running("t1", past)});
  auto settings = AppSettings::make_default();
  settings.macClockNotifications = false;
  // Settings are read again on each cycle, and the switch is checked before the fetch, so no
  // request reaches the relay.
  ASSERT_TRUE(save_settings(data, settings));
  cycle();
  EXPECT_TRUE(relay.requests().empty());
  EXPECT_TRUE(notifier.shown().empty());

  // Settings that cannot be read count as the defaults, which have notifications on.
  testing::write_text_file(dir / "settings.json", "{");
  cycle();
  EXPECT_EQ(notifier.shown().size(), 1u);
}

TEST_F(DueClocks, WithoutANotifierTheKeyIsStillKept) {
  answer_items({running("t1", past)});
  // The pass without a notifier still records the key, so the next one, which has a notifier,
  // finds it and stays silent. A missed announcement is not made up for later.
  notify_due_clocks(client, link, data, notified, nullptr);
  cycle();
  EXPECT_TRUE(notifier.shown().empty());
  EXPECT_EQ(notified.lock()->size(), 1u);
}

}  // namespace
}  // namespace halvorine::relay

// The core driven end to end through halvorine-driver, with the real data directory, keychain and
// HTTP client. Needs the test session of scripts/with-test-session.sh.

#include <gtest/gtest.h>

#include <cstdlib>

#include "common/json.h"
#include "config/build_settings.h"
#include "data/settings_record.h"
#include "support/driver_process.h"
#include "support/fake_relay.h"
#include "support/temp_dir.h"
#include "support/test_keyring.h"

namespace halvorine {
namespace {

using test_support::DriverProcess;

// Sends commands to a driver process and checks what they leave behind: the answer lines, the
// files in the data directory, the keychain items and the requests at a fake relay. Each test has
// a data home of its own, but the keychain is shared, so the link item is cleared before and
// after. Damaged files, leftovers or a link have to be in place before the command that reads
// them, and the tests put them there before starting the driver.
class DriverTest : public ::testing::Test {
 protected:
  // The skip ends SetUp early and the test body does not run, so a machine without a usable
  // keychain reports skipped tests, not failed ones.
  void SetUp() override {
    if (const auto reason = test_support::keyring_unavailable_reason(); !reason.empty()) {
      GTEST_SKIP() << reason;
    }
    clear_item("relay-link");
  }
  void TearDown() override { clear_item("relay-link"); }

  static void clear_item(const std::string& account) {
    test_support::clear_with_secret_tool(build_settings::kIdentifier, account);
  }

  std::map<std::string, std::string> environment() const {
    return {{"XDG_DATA_HOME", data_home.path().string()}};
  }
  // The driver keeps its files in a folder named after the identifier, one level below
  // XDG_DATA_HOME.
  std::filesystem::path data_directory() const {
    return data_home.path() / build_settings::kIdentifier;
  }

  testing::TempDir data_home;
};

TEST_F(DriverTest, LoadSettingsOnAnEmptyDirectoryGivesTheDefaultsInOrder) {
  DriverProcess driver(environment());
  // Sent as raw text so that the id is known and the answer can be compared as one exact line,
  // which also fixes the order of "id" and "ok".
  driver.send_raw(R"({"id":7,"command":"load_settings","args":{}})");
  const auto line = driver.next_line();
  ASSERT_TRUE(line);
  EXPECT_EQ(*line, R"({"id":7,"ok":)" + json::write_compact(AppSettings::make_default()) + "}");
  // The comparison above uses the same writer as the driver and would not notice a changed order
  // of fields. This list states the order independently.
  const std::vector<std::string> keys = {"relayUrl",
                                         "provider",
                                         "ollamaUrl",
                                         "ollamaModel",
                                         "workspaceRoots",
                                         "autonomous",
                                         "backgroundSync",
                                         "automaticUpdates",
                                         "responseStyle",
                                         "quickActions",
                                         "defaultRemoteWorkspace",
                                         "completionNotifications",
                                         "weatherCity",
                                         "weatherUnits",
                                         "mirrorClockAlerts",
                                         "macClockNotifications",
                                         "agentPolicies",
                                         "onboardingComplete"};
  std::size_t position = 0;
  for (const auto& key : keys) {
    // Each search starts where the previous key was found, so a key that stands too early in the
    // line is not found and fails the test.
    const auto found = line->find("\"" + key + "\":", position);
    ASSERT_NE(found, std::string::npos) << key << " missing or out of order";
    position = found;
  }
  // Loading the defaults must not write them to disk.
  EXPECT_FALSE(std::filesystem::exists(data_directory() / "settings.json"));
  EXPECT_EQ(driver.finish(), 0);
}

TEST_F(DriverTest, SaveSettingsWritesTheFileAndRefusesUnknownUnits) {
  DriverProcess driver(environment());
  auto settings = AppSettings::make_default();
  settings.weatherCity = "  Bergen ";
  const auto saved =
      driver.call("save_settings", {{"settings", *json::parse(json::write_compact(settings))}});
  ASSERT_EQ(saved["ok"], nullptr) << saved.dump();
  // The expected record now holds the trimmed city. The answer is compact JSON, but the file must
  // be the indented form, byte for byte.
  settings.weatherCity = "Bergen";
  EXPECT_EQ(testing::read_text_file(data_directory() / "settings.json"),
            json::write_pretty(settings));

  // The check is case-sensitive: "Metric" is refused although "metric" is a valid unit.
  settings.weatherUnits = "Metric";
  const auto refused =
      driver.call("save_settings", {{"settings", *json::parse(json::write_compact(settings))}});
  EXPECT_EQ(refused["error"], "Weather units must be metric or imperial");
}

TEST_F(DriverTest, DamagedSettingsFileGivesTheReaderError) {
  // No driver has run yet, so the test has to create the folder itself.
  std::filesystem::create_directories(data_directory());
  testing::write_text_file(data_directory() / "settings.json",
                           "{\n  \"relayUrl\": \"https://r\",\n  \"provider\": 5\n}");
  DriverProcess driver(environment());
  // The position is that of the wrong value. On the third line two spaces, the ten characters of
  // the quoted key, the colon and a space fill columns 1 to 14, so the 5 stands in column 15.
  EXPECT_EQ(driver.call("load_settings")["error"],
            "invalid type: integer `5`, expected a string at line 3 column 15");
}

TEST_F(DriverTest, ArgumentsAndNamesAreChecked) {
  DriverProcess driver(environment());
  // The text "true" is not converted to a boolean; the error names the argument, the command and
  // both types.
  EXPECT_EQ(driver.call("set_paused", {{"paused", "true"}})["error"],
            "invalid args `paused` for command `set_paused`: invalid type: string \"true\", "
            "expected a boolean");
  // Command names are matched exactly, so a capital letter makes the name unknown.
  EXPECT_EQ(driver.call("Load_settings")["error"], "command Load_settings not found");
  EXPECT_EQ(driver.call("set_paused", {{"paused", true}})["ok"], nullptr);
}

TEST_F(DriverTest, AsynchronousAnswersArriveBeforeExit) {
  DriverProcess driver(environment());
  // All five commands are sent before any answer is read, so they can be in progress together.
  for (int id = 1; id <= 5; ++id) {
    driver.send(id, "list_jobs");
  }
  // The answers may come in any order, so the ids are collected in a set. Five different ids mean
  // that no command went unanswered and none was answered twice.
  std::set<int> answered;
  for (int i = 0; i < 5; ++i) {
    auto answer = driver.next_answer();
    ASSERT_TRUE(answer);
    answered.insert((*answer)["id"].get<int>());
  }
  EXPECT_EQ(answered.size(), 5u);
  EXPECT_EQ(driver.finish(), 0);
}

TEST_F(DriverTest, AccountLinkStatusReadsTheKeychainItem) {
  ASSERT_TRUE(test_support::store_with_secret_tool(
      build_settings::kIdentifier, "relay-link",
      R"({"relayUrl":"https://r","deviceId":"mac","deviceToken":"t","routeId":"r",)"
      R"("sharedSecret":"","watches":[{"deviceId":"w","label":"Wrist","sharedSecret":"s",)"
      R"("linkedAt":9}],"accountBound":true})"));
  DriverProcess driver(environment());
  const auto answer = driver.call("account_link_status");
  // Compared as text, so an additional field would fail the test. The stored secrets, the token
  // and the relay's address must not appear. The account is ready although the link's own secret
  // is empty, as the watch's entry has one.
  EXPECT_EQ(json::dump(answer["ok"]),
            R"({"accountReady":true,"watchCount":1,"watches":[{"deviceId":"w","label":"Wrist",)"
            R"("linkedAt":9}]})");
}

TEST_F(DriverTest, SaveSettingsWithALinkPushesThePreferencesOnce) {
  test_support::FakeRelay relay;
  relay.respond("PUT", "/v1/preferences", 204, "");
  // This link has neither watches nor an account flag: the address and the device's credentials
  // are enough for the preferences to be sent.
  ASSERT_TRUE(test_support::store_with_secret_tool(build_settings::kIdentifier, "relay-link",
                                                   json::dump({{"relayUrl", relay.url() + "//"},
                                                               {"deviceId", "mac-1"},
                                                               {"deviceToken", "tok"},
                                                               {"routeId", "r"},
                                                               {"sharedSecret", ""}})));
  DriverProcess driver(environment());
  auto settings = AppSettings::make_default();
  settings.weatherCity = "Oslo";
  const auto saved =
      driver.call("save_settings", {{"settings", *json::parse(json::write_compact(settings))}});
  ASSERT_EQ(saved["ok"], nullptr) << saved.dump();
  // The save may be answered before the preferences reach the relay, so their arrival is awaited
  // separately.
  ASSERT_TRUE(relay.wait_for_requests(1, std::chrono::seconds(10)));
  // Gives a second, unwanted request time to show up before the requests are counted.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto requests = relay.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "PUT");
  EXPECT_EQ(requests[0].path, "/v1/preferences");
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer tok");
  EXPECT_EQ(requests[0].header("X-Halvorine-Device"), "mac-1");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  // Only these four settings go to the relay, under names of their own. Oslo shows that the values
  // just saved were sent, not the defaults.
  EXPECT_EQ(requests[0].body, R"({"mac_clock_notifications":true,"mirror_clock_alerts":false,)"
                              R"("weather_city":"Oslo","weather_units":"metric"})");
}

TEST_F(DriverTest, FirstStartSavesAnEmptyJobStoreUnderANewKey) {
  {
    // The inner scope destroys the driver process before the file and the key are checked.
    DriverProcess driver(environment());
    (void)driver.call("load_settings");
    // The store is not part of the answer to load_settings, so the file is polled for: 200 rounds
    // of 25 ms, at most about 5 s. The check after the scope reports a file that never came.
    for (int i = 0; i < 200 && !std::filesystem::exists(data_directory() / "jobs.v1.enc"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
  }
  EXPECT_TRUE(std::filesystem::exists(data_directory() / "jobs.v1.enc"));
  auto key = test_support::search_with_secret_tool(build_settings::kIdentifier, "local-store-key");
  ASSERT_TRUE(key) << key.error();
}

TEST_F(DriverTest, AStartRemovesWhatEarlierCrashesLeftHalfWrittenAndNothingElse) {
  std::filesystem::create_directories(data_directory());
  // Each of these has eight lower-case hexadecimal digits between the file's stem and ".tmp", the
  // form that the start-up removes.
  const std::vector<std::string> stale = {"settings.0123abcd.tmp", "jobs.v1.89abcdef.tmp",
                                          ".window-state.deadbeef.tmp"};
  // Each of these misses that form in one respect: no middle part, another ending, or a middle
  // part that is not eight hexadecimal digits.
  const std::vector<std::string> kept = {"notes.tmp", "settings.json.bak", "jobs.v1.XYZ.tmp"};
  for (const auto& name : stale) {
    testing::write_text_file(data_directory() / name, std::string(1000, 'x'));
  }
  for (const auto& name : kept) {
    testing::write_text_file(data_directory() / name, "keep");
  }
  DriverProcess driver(environment());
  EXPECT_TRUE(driver.call("load_settings").contains("ok"));
  // The driver is ended before the folder is examined, so nothing can still be changing in it.
  EXPECT_EQ(driver.finish(), 0);
  for (const auto& name : stale) {
    EXPECT_FALSE(std::filesystem::exists(data_directory() / name)) << name;
  }
  for (const auto& name : kept) {
    // The content is compared as well, so a file that was emptied or rewritten fails just like one
    // that was removed.
    EXPECT_EQ(testing::read_text_file(data_directory() / name), "keep") << name;
  }
}

}  // namespace
}  // namespace halvorine

/*
 * Exercises loading and saving of the settings file in a temporary folder, plus the preferences
 * body built from the settings. A missing file means defaults, but a file that exists and cannot
 * be read or parsed is an error, so damage is not mistaken for a first start. Saving cleans the
 * weather city and checks the units before anything on disk changes.
 */
#include "data/settings_file.h"

#include <gtest/gtest.h>

#include "support/memory_secret_store.h"
#include "support/temp_dir.h"

namespace halvorine {
namespace {

using testing::read_text_file;
using testing::write_text_file;

// Members are initialised in declaration order and each builds on earlier ones, so dir must stay
// first. The nested folder is only named here, not created; tests that write the file directly
// must create it.
class SettingsFileTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  std::filesystem::path directory = dir.path() / "a" / "b";
  LocalData data{directory, std::make_shared<testing::MemorySecretStore>()};
  std::filesystem::path file = directory / kSettingsFileName;
};

TEST_F(SettingsFileTest, NoFileGivesDefaultsAndWritesNothing) {
  auto settings = load_settings(data);
  ASSERT_TRUE(settings) << settings.error();
  EXPECT_EQ(*settings, AppSettings::make_default());
  // Loading must not create even the folder.
  EXPECT_FALSE(std::filesystem::exists(directory));
}

TEST_F(SettingsFileTest, FirstSaveCreatesTheFileInItsPrettyForm) {
  ASSERT_TRUE(save_settings(data, AppSettings::make_default()));
  const std::string content = read_text_file(file);
  EXPECT_EQ(content, json::write_pretty(AppSettings::make_default()));
  EXPECT_TRUE(content.starts_with("{\n  \"relayUrl\": "));
  // Pins the end of the file as well: no newline follows the closing brace.
  EXPECT_TRUE(content.ends_with("\n  \"onboardingComplete\": false\n}"));
  EXPECT_EQ(*load_settings(data), AppSettings::make_default());
  // No temporary file may be left beside the saved one.
  EXPECT_TRUE(testing::file_names_ending_with(directory, ".tmp").empty());
}

TEST_F(SettingsFileTest, WeatherCityIsTrimmedAndCutByCharacters) {
  auto settings = AppSettings::make_default();
  // The ideographic space and the no-break space are trimmed along with ASCII blanks.
  settings.weatherCity = " \t\u3000Zürich\u00a0 ";
  ASSERT_TRUE(save_settings(data, settings));
  EXPECT_EQ(load_settings(data)->weatherCity, "Zürich");

  std::string long_city;
  for (int i = 0; i < 150; ++i) {
    long_city += "é";
  }
  settings.weatherCity = long_city;
  ASSERT_TRUE(save_settings(data, settings));
  // Each é takes two bytes in UTF-8, so 150 of them are 300 bytes and the limit of 100 characters
  // keeps 200 bytes. A limit counted in bytes would keep only 50 characters.
  EXPECT_EQ(load_settings(data)->weatherCity, long_city.substr(0, 200));
  EXPECT_EQ(preferences_body(*load_settings(data))["weather_city"], long_city.substr(0, 200));
}

TEST_F(SettingsFileTest, UnknownUnitsAreRefusedAndTheFileKept) {
  ASSERT_TRUE(save_settings(data, AppSettings::make_default()));
  const std::string before = read_text_file(file);
  auto settings = AppSettings::make_default();
  // Differs from the accepted value only in its capital letter, so the comparison is
  // case-sensitive.
  settings.weatherUnits = "Metric";
  auto saved = save_settings(data, settings);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "Weather units must be metric or imperial");
  EXPECT_EQ(read_text_file(file), before);
}

TEST_F(SettingsFileTest, QuickActionsAreNotCheckedBySettingsSave) {
  auto settings = AppSettings::make_default();
  // Thirteen identical entries with an arbitrary word in them still save.
  settings.quickActions.assign(13, QuickAction{"x", "X", "nonsense", "", "", 0, false, true});
  EXPECT_TRUE(save_settings(data, settings));
}

TEST_F(SettingsFileTest, DamagedFilesAreErrorsNotDefaults) {
  std::filesystem::create_directories(directory);
  write_text_file(file, "");
  EXPECT_EQ(load_settings(data).error(), "EOF while parsing a value at line 1 column 0");

  write_text_file(file, "{\n  \"relayUrl\": \"x\"\n}");
  EXPECT_EQ(load_settings(data).error(), "missing field `provider` at line 3 column 1");

  std::filesystem::remove(file);
  // A folder in the file's place makes reading fail with EISDIR, which is 21 on Linux, rather than
  // count as no file.
  std::filesystem::create_directories(file);
  EXPECT_EQ(load_settings(data).error(), "Is a directory (os error 21)");
}

TEST(PreferencesBodyTest, SortedCompactBody) {
  auto settings = AppSettings::make_default();
  settings.weatherCity = "Oslo";
  settings.weatherUnits = "imperial";
  settings.mirrorClockAlerts = true;
  // The keys come out in alphabetical order, whatever order the settings were assigned in.
  EXPECT_EQ(json::dump(preferences_body(settings)),
            R"({"mac_clock_notifications":true,"mirror_clock_alerts":true,)"
            R"("weather_city":"Oslo","weather_units":"imperial"})");
}

}  // namespace
}  // namespace halvorine

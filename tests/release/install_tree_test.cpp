// The install tree that `cmake --install` lays out, the scripts that install and remove it for
// people, and a release made from it that an installed copy updates itself from.

#include <sys/stat.h>
#include <sys/utsname.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/json.h"
#include "support/driver_process.h"
#include "support/temp_dir.h"
#include "support/update_fixtures.h"

namespace halvorine {
namespace {

namespace fs = std::filesystem;

const std::string kIdentifier = HALVORINE_IDENTIFIER;
const fs::path kBuildDir = HALVORINE_BUILD_DIR;
const fs::path kSourceDir = HALVORINE_SOURCE_DIR;
constexpr std::array kIconSizes{16, 24, 32, 48, 64, 128, 256, 512};

std::string quoted(const std::string& text) {
  std::string result = "'";
  for (const char c : text) {
    result += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return result + "'";
}

struct Outcome {
  int status = -1;
  std::string output;
};

// Runs a shell command line; standard output and error together.
Outcome run(const std::string& command) {
  Outcome outcome;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) {
    return outcome;
  }
  std::array<char, 4096> buffer{};
  while (const auto length = std::fread(buffer.data(), 1, buffer.size(), pipe)) {
    outcome.output.append(buffer.data(), length);
  }
  const int status = ::pclose(pipe);
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

std::string install_command(const fs::path& prefix, const std::string& extra = "") {
  return "cmake --install " + quoted(kBuildDir) + " --prefix " + quoted(prefix) + extra;
}

// Every file below `folder`, by its path relative to it.
std::set<std::string> files_below(const fs::path& folder) {
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_directory()) {
      files.insert(fs::relative(entry.path(), folder).string());
    }
  }
  return files;
}

// Every file below `folder` with its bytes.
std::map<std::string, std::string> contents_below(const fs::path& folder) {
  std::map<std::string, std::string> contents;
  for (const auto& file : files_below(folder)) {
    contents[file] = testing::read_text_file(folder / file);
  }
  return contents;
}

std::string machine() {
  utsname name{};
  ::uname(&name);
  return name.machine;
}

// The keys of a desktop entry's main group.
std::map<std::string, std::string> desktop_entry(const fs::path& file) {
  std::map<std::string, std::string> keys;
  std::ifstream input(file);
  std::string line;
  while (std::getline(input, line)) {
    if (const auto equals = line.find('='); equals != std::string::npos && line[0] != '#') {
      keys[line.substr(0, equals)] = line.substr(equals + 1);
    }
  }
  return keys;
}

struct PngHeader {
  unsigned width = 0;
  unsigned height = 0;
  int color_type = -1;
};

PngHeader png_header(const fs::path& file) {
  const std::string bytes = testing::read_text_file(file);
  if (bytes.size() < 26 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) {
    return {};
  }
  const auto big_endian = [&](std::size_t at) {
    unsigned value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    }
    return value;
  };
  return {big_endian(16), big_endian(20), static_cast<unsigned char>(bytes[25])};
}

std::set<std::string> expected_tree() {
  std::set<std::string> files = {"bin/halvorine", "share/applications/" + kIdentifier + ".desktop",
                                 "share/metainfo/" + kIdentifier + ".metainfo.xml",
                                 "share/halvorine/install-tree"};
  for (const int size : kIconSizes) {
    const auto folder = std::to_string(size) + "x" + std::to_string(size);
    files.insert("share/icons/hicolor/" + folder + "/apps/" + kIdentifier + ".png");
  }
  return files;
}

class InstallTreeTest : public ::testing::Test {
 protected:
  fs::path tree() const { return root.path() / "halvorine"; }

  testing::TempDir root;
};

TEST_F(InstallTreeTest, CmakeInstallLaysOutASelfContainedTreeThatTheDesktopToolsAccept) {
  const auto installed = run(install_command(tree()));
  ASSERT_EQ(installed.status, 0) << installed.output;

  EXPECT_EQ(files_below(tree()), expected_tree());
  EXPECT_EQ(testing::read_text_file(tree() / "share/halvorine/install-tree"), kIdentifier + "\n");
  EXPECT_TRUE((fs::status(tree() / "bin/halvorine").permissions() & fs::perms::owner_exec) !=
              fs::perms::none);

  const auto entry_file = tree() / "share/applications" / (kIdentifier + ".desktop");
  const auto validated = run("desktop-file-validate " + quoted(entry_file));
  EXPECT_EQ(validated.status, 0) << validated.output;
  EXPECT_EQ(validated.output, "");
  const auto metainfo = tree() / "share/metainfo" / (kIdentifier + ".metainfo.xml");
  const auto valid_metadata = run("appstreamcli validate --no-net " + quoted(metainfo));
  EXPECT_EQ(valid_metadata.status, 0) << valid_metadata.output;

  // The window's class is the identifier, so the desktop matches the window to this entry.
  const auto entry = desktop_entry(entry_file);
  const std::map<std::string, std::string> expected_keys = {
      {"Type", "Application"}, {"Name", "Halvorine"},           {"Exec", "halvorine"},
      {"Icon", kIdentifier},   {"StartupWMClass", kIdentifier}, {"StartupNotify", "true"},
      {"Terminal", "false"}};
  for (const auto& [key, value] : expected_keys) {
    EXPECT_EQ(entry.contains(key) ? entry.at(key) : "<missing>", value) << key;
  }
  EXPECT_FALSE(entry.at("Comment").empty());
  EXPECT_FALSE(entry.at("Categories").empty());

  for (const int size : kIconSizes) {
    const auto folder = std::to_string(size) + "x" + std::to_string(size);
    const auto header =
        png_header(tree() / "share/icons/hicolor" / folder / "apps" / (kIdentifier + ".png"));
    EXPECT_EQ(header.width, static_cast<unsigned>(size)) << folder;
    EXPECT_EQ(header.height, static_cast<unsigned>(size)) << folder;
    EXPECT_EQ(header.color_type, 6) << folder << ": RGBA";
  }
}

// scripts/install.sh and scripts/uninstall.sh for one user, in a home of the test's own.
class InstallScriptsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto* folder : {"home", "data", "config"}) {
      fs::create_directories(root.path() / folder);
    }
  }

  Outcome script(const std::string& name, const std::string& arguments) const {
    return run("env HOME=" + quoted(root.path() / "home") + " XDG_DATA_HOME=" +
               quoted(root.path() / "data") + " XDG_CONFIG_HOME=" + quoted(root.path() / "config") +
               " bash " + quoted(kSourceDir / "scripts" / name) + " " + arguments);
  }

  fs::path data() const { return root.path() / "data"; }
  fs::path tree() const { return data() / "halvorine"; }
  fs::path user_data() const { return data() / kIdentifier; }
  fs::path menu_entry() const { return data() / "applications" / (kIdentifier + ".desktop"); }
  fs::path autostart_entry() const {
    return root.path() / "config/autostart" / (kIdentifier + ".desktop");
  }

  testing::TempDir root;
};

TEST_F(InstallScriptsTest, InstallRegistersTheMenuEntryAndIconsAndUninstallKeepsTheUsersData) {
  const auto installed = script("install.sh", "--user --no-build");
  ASSERT_EQ(installed.status, 0) << installed.output;
  EXPECT_EQ(files_below(tree()), expected_tree());

  auto entry = desktop_entry(menu_entry());
  EXPECT_EQ(entry["Exec"], "\"" + (tree() / "bin/halvorine").string() + "\"");
  EXPECT_EQ(entry["Icon"], kIdentifier);
  EXPECT_EQ(run("desktop-file-validate " + quoted(menu_entry())).status, 0);
  for (const int size : kIconSizes) {
    const auto folder = std::to_string(size) + "x" + std::to_string(size);
    EXPECT_TRUE(fs::exists(data() / "icons/hicolor" / folder / "apps" / (kIdentifier + ".png")))
        << folder;
  }

  // The user's data and a login entry made as the README says.
  fs::create_directories(user_data());
  std::ofstream(user_data() / "settings.json") << "{}";
  fs::create_directories(autostart_entry().parent_path());
  fs::copy_file(menu_entry(), autostart_entry());

  const auto removed = script("uninstall.sh", "--user");
  ASSERT_EQ(removed.status, 0) << removed.output;
  EXPECT_FALSE(fs::exists(tree()));
  EXPECT_FALSE(fs::exists(menu_entry()));
  EXPECT_FALSE(fs::exists(autostart_entry()));
  for (const auto& entry : fs::recursive_directory_iterator(data() / "icons")) {
    EXPECT_TRUE(entry.is_directory()) << entry.path() << " stayed";
  }
  EXPECT_EQ(testing::read_text_file(user_data() / "settings.json"), "{}");

  ASSERT_EQ(script("install.sh", "--user --no-build").status, 0);
  const auto purged = script("uninstall.sh", "--user --purge");
  ASSERT_EQ(purged.status, 0) << purged.output;
  EXPECT_FALSE(fs::exists(tree()));
  EXPECT_FALSE(fs::exists(user_data()));
}

TEST_F(InstallScriptsTest, FoldersThatAreNotHalvorinesOwnAreRefusedAndLeftAsTheyWere) {
  const fs::path occupied = root.path() / "occupied";
  fs::create_directories(occupied / "bin");
  std::ofstream(occupied / "bin" / "other-program") << "keep";
  const fs::path home = root.path() / "home";
  std::ofstream(home / ".profile") << "keep";

  struct Case {
    std::string name;
    std::string script;
    std::string arguments;
    std::string error_part;
  };
  const std::vector<Case> cases = {
      {"install into a folder with other files", "install.sh",
       "--user --no-build --prefix " + quoted(occupied), "holds other files"},
      {"install into the home folder", "install.sh", "--user --no-build --prefix " + quoted(home),
       "shared folder"},
      {"install into the data home", "install.sh", "--user --no-build --prefix " + quoted(data()),
       "shared folder"},
      {"uninstall a folder without the marker", "uninstall.sh",
       "--user --prefix " + quoted(occupied), "no Halvorine install tree"},
      {"uninstall the home folder", "uninstall.sh", "--user --prefix " + quoted(home),
       "no Halvorine install tree"},
  };
  const auto before = contents_below(root.path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto outcome = script(c.script, c.arguments);
    EXPECT_NE(outcome.status, 0);
    EXPECT_NE(outcome.output.find(c.error_part), std::string::npos) << outcome.output;
    EXPECT_EQ(contents_below(root.path()), before);
  }
}

// The whole chain: an installed tree, a release of a newer version made and signed by
// scripts/make-release.sh, served over loopback HTTPS, and the installed program updating itself.
// The installed program is halvorine-driver, installed into the same tree by its test-only
// component: it reads the test's update endpoint, key and CA, which the real program never does.
class ReleaseChainTest : public ::testing::Test {
 protected:
  fs::path tree() const { return root.path() / "apps" / "halvorine"; }
  fs::path program() const { return tree() / "bin" / "halvorine-driver"; }

  std::map<std::string, std::string> environment() const {
    return {{"XDG_DATA_HOME", (root.path() / "data").string()},
            {"HALVORINE_TEST_UPDATE_ENDPOINT",
             server.url() + "/v1/updates/{{target}}/{{arch}}/{{current_version}}"},
            {"HALVORINE_TEST_UPDATE_PUBLIC_KEY", key.public_key_line()},
            {"HALVORINE_TEST_UPDATE_CA_FILE", certificates.ca_file.string()}};
  }

  fs::path folder(const std::string& name) const {
    fs::create_directories(root.path() / name);
    return root.path() / name;
  }

  testing::TempDir root;
  test_support::MinisignTestKey key{folder("keys"), "release"};
  test_support::TestCertificates certificates =
      test_support::make_test_certificates(folder("certs"));
  test_support::FakeUpdateServer server{certificates};
};

ino_t inode_of(const fs::path& file) {
  struct stat status {};
  return ::stat(file.c_str(), &status) == 0 ? status.st_ino : 0;
}

TEST_F(ReleaseChainTest, AnInstalledCopyUpdatesItselfFromAReleaseAndKeepsItsData) {
  for (const auto& extra : {std::string(), std::string(" --component test-driver")}) {
    const auto installed = run(install_command(tree(), extra));
    ASSERT_EQ(installed.status, 0) << installed.output;
  }
  const fs::path release = root.path() / "release";
  const auto made =
      run("bash " + quoted(kSourceDir / "scripts/make-release.sh") + " --no-build --build-dir " +
          quoted(kBuildDir) + " --key " + quoted(root.path() / "keys/release.key") + " --url " +
          quoted(server.url() + "/archive.tar.gz") + " --out " + quoted(release) +
          " --version 0.4.0 --component test-driver");
  ASSERT_EQ(made.status, 0) << made.output;
  const auto manifest = json::parse(testing::read_text_file(release / "manifest.json"));
  ASSERT_TRUE(manifest);
  EXPECT_EQ(manifest->at("version"), "0.4.0");
  const std::string archive_name = "halvorine-0.4.0-linux-" + machine() + ".tar.gz";
  EXPECT_EQ(manifest->at("signature"),
            testing::read_text_file(release / (archive_name + ".minisig")));
  server.set_manifest(200, testing::read_text_file(release / "manifest.json"));
  server.set_archive(testing::read_text_file(release / archive_name));

  test_support::DriverProcess driver(environment(), {}, program().string());
  auto settings = driver.call("load_settings").at("ok");
  settings["weatherCity"] = "Tromsø";
  ASSERT_EQ(driver.call("save_settings", {{"settings", settings}}).at("ok"), nullptr);
  const fs::path data = root.path() / "data" / kIdentifier;
  const auto settings_before = testing::read_text_file(data / "settings.json");
  const ino_t old_program = inode_of(program());

  driver.send(1, "check_and_install_update");
  // The driver replaces itself with the new tree's program: same process, new file.
  const fs::path running = "/proc/" + std::to_string(driver.pid()) + "/exe";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!(inode_of(running) == inode_of(program()) && inode_of(program()) != old_program) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_NE(inode_of(program()), old_program) << "the tree was not replaced";
  ASSERT_EQ(inode_of(running), inode_of(program())) << "the new program did not start";

  // A fresh process: its status starts over, and it reads the data the old one left.
  EXPECT_EQ(driver.call("get_update_status").at("ok").at("state"), "idle");
  EXPECT_EQ(driver.call("load_settings").at("ok"), settings);
  EXPECT_EQ(testing::read_text_file(data / "settings.json"), settings_before);
  EXPECT_EQ(testing::read_text_file(tree() / "share/halvorine/install-tree"), kIdentifier + "\n");
  auto expected = expected_tree();
  expected.insert("bin/halvorine-driver");
  EXPECT_EQ(files_below(tree()), expected);
  EXPECT_EQ(server.paths(), (std::vector<std::string>{"/v1/updates/linux/" + machine() + "/0.3.3",
                                                      "/archive.tar.gz"}));
  EXPECT_EQ(driver.finish(), 0);
}

}  // namespace
}  // namespace halvorine

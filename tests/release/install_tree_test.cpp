// The install tree that `cmake --install` lays out, the scripts that install and remove it for
// people, and a release made from it that an installed copy updates itself from.

#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <utility>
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

// The marker as the install rules write it: the identifier, then every other entry of the tree.
std::string install_list(const std::set<std::string>& tree) {
  std::string list = kIdentifier + "\n";
  for (const auto& entry : tree) {
    if (entry != "share/halvorine/install-tree") {
      list += entry + "\n";
    }
  }
  return list;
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
  EXPECT_EQ(testing::read_text_file(tree() / "share/halvorine/install-tree"),
            install_list(expected_tree()));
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
    for (const auto* folder : {"home", "data", "config", "work"}) {
      fs::create_directories(root.path() / folder);
    }
  }

  // The environment the scripts run with; `extra` adds or overrides variables (`env` syntax).
  std::string environment(const std::string& extra = "") const {
    return "env HOME=" + quoted(home()) + " XDG_DATA_HOME=" + quoted(data()) +
           " XDG_CONFIG_HOME=" + quoted(root.path() / "config") +
           " XDG_CACHE_HOME=" + quoted(root.path() / "cache") + " " + extra;
  }

  // Runs a script from the test's own working folder.
  Outcome script(const std::string& name, const std::string& arguments,
                 const std::string& extra_environment = "") const {
    return run("cd " + quoted(root.path() / "work") + " && " + environment(extra_environment) +
               " bash " + quoted(kSourceDir / "scripts" / name) + " " + arguments);
  }

  fs::path home() const { return root.path() / "home"; }
  fs::path data() const { return root.path() / "data"; }
  fs::path tree() const { return data() / "halvorine"; }
  fs::path user_data() const { return data() / kIdentifier; }
  fs::path menu_entry() const { return data() / "applications" / (kIdentifier + ".desktop"); }
  fs::path autostart_entry() const {
    return root.path() / "config/autostart" / (kIdentifier + ".desktop");
  }

  testing::TempDir root;
};

void write_file(const fs::path& file, const std::string& content) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << content;
}

// Every folder below `folder`, by its path relative to it.
std::set<std::string> folders_below(const fs::path& folder) {
  std::set<std::string> folders;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_directory() && !entry.is_symlink()) {
      folders.insert(fs::relative(entry.path(), folder).string());
    }
  }
  return folders;
}

TEST_F(InstallScriptsTest, InstallRegistersTheMenuEntryAndIconsAndUninstallKeepsTheUsersData) {
  const auto installed = script("install.sh", "--user --no-build");
  ASSERT_EQ(installed.status, 0) << installed.output;
  EXPECT_EQ(files_below(tree()), expected_tree());
  // Nothing but the two lines of its own: the freedesktop tools' noise is not shown.
  EXPECT_EQ(installed.output, "Halvorine is installed in " + tree().string() +
                                  "; start it from the menu or with:\n" +
                                  (tree() / "bin/halvorine").string() + "\n");

  auto entry = desktop_entry(menu_entry());
  EXPECT_EQ(entry["Exec"], "\"" + (tree() / "bin/halvorine").string() + "\"");
  EXPECT_EQ(entry["Icon"], kIdentifier);
  EXPECT_EQ(run("desktop-file-validate " + quoted(menu_entry())).status, 0);
  for (const int size : kIconSizes) {
    const auto folder = std::to_string(size) + "x" + std::to_string(size);
    EXPECT_TRUE(fs::exists(data() / "icons/hicolor" / folder / "apps" / (kIdentifier + ".png")))
        << folder;
  }

  // Root's uninstall looks for the install for everyone by default; where that finds none, it
  // points at the user's own (run.sh installs for the user even as root) and removes nothing.
  if (::geteuid() == 0) {
    const auto elsewhere =
        script("uninstall.sh", "--system --prefix " + quoted(root.path() / "work/none"));
    EXPECT_EQ(elsewhere.status, 1);
    EXPECT_NE(elsewhere.output.find("your own install, in " + tree().string() +
                                    ", is removed with --user"),
              std::string::npos)
        << elsewhere.output;
    EXPECT_EQ(files_below(tree()), expected_tree());
    const auto purged =
        script("uninstall.sh", "--system --purge --prefix " + quoted(root.path() / "work/none"));
    EXPECT_NE(purged.output.find("Your own install, in " + tree().string() + ", stays"),
              std::string::npos)
        << purged.output;
    EXPECT_EQ(files_below(tree()), expected_tree());
  }

  // The user's data and a login entry made as the README says.
  write_file(user_data() / "settings.json", "{}");
  fs::create_directories(autostart_entry().parent_path());
  fs::copy_file(menu_entry(), autostart_entry());

  const auto removed = script("uninstall.sh", "--user");
  ASSERT_EQ(removed.status, 0) << removed.output;
  EXPECT_FALSE(fs::exists(tree()));
  EXPECT_FALSE(fs::exists(menu_entry()));
  EXPECT_FALSE(fs::exists(autostart_entry()));
  // The folders the install made are gone with it; the data stays.
  EXPECT_FALSE(fs::exists(data() / "icons"));
  EXPECT_FALSE(fs::exists(data() / "applications"));
  EXPECT_EQ(testing::read_text_file(user_data() / "settings.json"), "{}");
  EXPECT_NE(removed.output.find("Your data stays in " + user_data().string()), std::string::npos)
      << removed.output;
}

// The scripts' own conventions: XDG folders as the XDG rules read them, a HOME they need, and a
// menu entry that launchers can start whatever the install path holds.
TEST_F(InstallScriptsTest, ScriptsFollowTheXdgAndDesktopEntryConventions) {
  // A relative XDG_DATA_HOME counts as unset: the tree goes below HOME, not below the working
  // folder.
  const auto relative = script("install.sh", "--user --no-build", "XDG_DATA_HOME=rel");
  ASSERT_EQ(relative.status, 0) << relative.output;
  EXPECT_TRUE(fs::exists(home() / ".local/share/halvorine/bin/halvorine"));
  EXPECT_TRUE(fs::exists(home() / ".local/share/applications" / (kIdentifier + ".desktop")));
  EXPECT_TRUE(fs::is_empty(root.path() / "work"));
  const auto removed = script("uninstall.sh", "--user", "XDG_DATA_HOME=");
  ASSERT_EQ(removed.status, 0) << removed.output;
  // No data was ever made: none is said to stay.
  EXPECT_EQ(removed.output.find("Your data stays"), std::string::npos) << removed.output;
  EXPECT_FALSE(fs::exists(home() / ".local/share/halvorine"));

  // Without HOME nothing happens, and one sentence says why.
  struct Case {
    std::string name;
    std::string environment;
    std::string script;
    std::string arguments;
  };
  const std::vector<Case> homeless = {
      {"install, HOME empty", "HOME=", "install.sh", "--user --no-build"},
      {"install, HOME unset", "env -u HOME", "install.sh", "--user --no-build"},
      {"uninstall, HOME empty", "HOME=", "uninstall.sh", "--user --purge"},
      {"run, HOME unset", "env -u HOME", "run.sh", ""},
  };
  const auto before = contents_below(root.path());
  for (const auto& c : homeless) {
    SCOPED_TRACE(c.name);
    const auto outcome = script(c.script, c.arguments, c.environment);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(std::count(outcome.output.begin(), outcome.output.end(), '\n'), 1) << outcome.output;
    EXPECT_NE(outcome.output.find("HOME does not name your home folder"), std::string::npos)
        << outcome.output;
    EXPECT_EQ(contents_below(root.path()), before);
  }

  // `%` starts a field code in Exec: the entry writes it twice, and stays valid.
  const fs::path percent_tree = root.path() / "50% off" / "halvorine";
  const auto installed = script("install.sh", "--user --no-build --prefix " + quoted(percent_tree));
  ASSERT_EQ(installed.status, 0) << installed.output;
  EXPECT_EQ(desktop_entry(menu_entry())["Exec"],
            "\"" + root.path().string() + "/50%% off/halvorine/bin/halvorine\"");
  const auto validated = run("desktop-file-validate " + quoted(menu_entry()));
  EXPECT_EQ(validated.status, 0) << validated.output;
  EXPECT_EQ(validated.output, "");
  EXPECT_EQ(installed.output.find("touch:"), std::string::npos) << installed.output;
}

// Uninstall removes the entries the install list names and the folders left empty, nothing else.
TEST_F(InstallScriptsTest, UninstallRemovesOnlyTheListedFilesAndNamesWhatItLeaves) {
  ASSERT_EQ(script("install.sh", "--user --no-build").status, 0);
  // The user's own files inside the tree and in the icon theme.
  write_file(tree() / "bin/notes.txt", "mine");
  write_file(tree() / "share/halvorine/photo.jpg", "mine");
  const auto foreign_icon = data() / "icons/hicolor/48x48/apps/other-program.png";
  write_file(foreign_icon, "theirs");
  // What updates leave beside the tree: a download, a replaced tree of this program with a file the
  // user put in it, and a staging folder that is not Halvorine's at all.
  const fs::path beside = data();
  write_file(beside / ".halvorine.update-download", "partial archive");
  const fs::path previous = beside / ".halvorine.update-previous";
  ASSERT_EQ(run(install_command(previous)).status, 0);
  write_file(previous / "bin/kept.txt", "mine");
  const fs::path staging = beside / ".halvorine.update-staging";
  write_file(staging / "holiday.jpg", "mine");

  const auto removed = script("uninstall.sh", "--user");
  ASSERT_EQ(removed.status, 0) << removed.output;

  EXPECT_EQ(files_below(tree()),
            (std::set<std::string>{"bin/notes.txt", "share/halvorine/photo.jpg"}));
  EXPECT_EQ(folders_below(tree()), (std::set<std::string>{"bin", "share", "share/halvorine"}));
  EXPECT_EQ(files_below(previous), (std::set<std::string>{"bin/kept.txt"}));
  EXPECT_EQ(testing::read_text_file(staging / "holiday.jpg"), "mine");
  EXPECT_FALSE(fs::exists(beside / ".halvorine.update-download"));
  // The icon folders the install made are gone, except the one that holds another program's icon.
  EXPECT_EQ(testing::read_text_file(foreign_icon), "theirs");
  EXPECT_EQ(folders_below(data() / "icons"),
            (std::set<std::string>{"hicolor", "hicolor/48x48", "hicolor/48x48/apps"}));
  EXPECT_FALSE(fs::exists(menu_entry()));

  // One line names what stayed.
  const auto left = removed.output.find("left in place: ");
  ASSERT_NE(left, std::string::npos) << removed.output;
  const std::string line = removed.output.substr(left, removed.output.find('\n', left) - left);
  for (const auto& kept : {tree() / "bin/notes.txt", tree() / "share/halvorine/photo.jpg",
                           previous / "bin/kept.txt", staging}) {
    EXPECT_NE(line.find(kept.string()), std::string::npos) << kept << " in " << line;
  }
}

// --purge deletes the data and the keyring items with or without a tree, and says what it could not
// delete.
TEST_F(InstallScriptsTest, PurgeWorksAfterAnUninstallAndReportsWhatItCouldNotDelete) {
  ASSERT_EQ(script("install.sh", "--user --no-build").status, 0);
  write_file(user_data() / "settings.json", "{}");
  const auto removed = script("uninstall.sh", "--user");
  ASSERT_EQ(removed.status, 0) << removed.output;
  ASSERT_TRUE(fs::exists(user_data() / "settings.json"));

  // secret-tool failing for both items.
  const fs::path fake_bin = root.path() / "fake-bin";
  write_file(fake_bin / "secret-tool", "#!/bin/sh\necho 'no keyring here' >&2\nexit 1\n");
  fs::permissions(fake_bin / "secret-tool", fs::perms::owner_all);
  const auto failing = script("uninstall.sh", "--user --purge",
                              "PATH=" + quoted(fake_bin.string() + ":" + std::getenv("PATH")));
  EXPECT_EQ(failing.status, 1) << failing.output;
  EXPECT_FALSE(fs::exists(user_data()));
  EXPECT_NE(failing.output.find("already removed"), std::string::npos) << failing.output;
  for (const auto* account : {"local-store-key", "relay-link"}) {
    EXPECT_NE(failing.output.find("could not delete the keyring item service " + kIdentifier +
                                  " account " + account + " (no keyring here)"),
              std::string::npos)
        << failing.output;
  }
  EXPECT_EQ(failing.output.find("are deleted"), std::string::npos) << failing.output;

  // With the session's keyring: everything goes, and it says so; so does the tray icon that the
  // program draws into the cache folder when there is no runtime folder.
  write_file(user_data() / "settings.json", "{}");
  write_file(root.path() / "cache/halvorine/tray.png", "png");
  const auto purged = script("uninstall.sh", "--user --purge");
  EXPECT_EQ(purged.status, 0) << purged.output;
  EXPECT_FALSE(fs::exists(user_data()));
  EXPECT_FALSE(fs::exists(root.path() / "cache/halvorine"));
  EXPECT_NE(purged.output.find("Its data in " + user_data().string() +
                               " and its keyring items are deleted"),
            std::string::npos)
      << purged.output;

  // Nothing left to delete: it does not claim a data folder it never found.
  const auto again = script("uninstall.sh", "--user --purge");
  EXPECT_EQ(again.status, 0) << again.output;
  EXPECT_NE(again.output.find("Its keyring items are deleted (there was no data in " +
                              user_data().string() + ")"),
            std::string::npos)
      << again.output;
}

TEST_F(InstallScriptsTest, FoldersThatAreNotHalvorinesOwnAreRefusedAndLeftAsTheyWere) {
  const fs::path occupied = root.path() / "occupied";
  write_file(occupied / "bin" / "other-program", "keep");
  write_file(home() / ".profile", "keep");
  write_file(user_data() / "settings.json", "{}");
  // A tree laid out by the install rules in ~/.local, beside another program's files.
  const fs::path local = home() / ".local";
  ASSERT_EQ(run(install_command(local)).status, 0);
  write_file(local / "bin/other-tool", "keep");
  // The home reached through a link.
  fs::create_directory_symlink(home(), root.path() / "home-link");
  // A folder whose marker is a link to a real tree's marker.
  const fs::path borrowed = root.path() / "borrowed";
  write_file(borrowed / "bin/halvorine", "keep");
  fs::create_directories(borrowed / "share/halvorine");
  fs::create_symlink(local / "share/halvorine/install-tree",
                     borrowed / "share/halvorine/install-tree");
  // A folder whose share/ is a link to a real tree's.
  const fs::path borrowed_share = root.path() / "borrowed-share";
  write_file(borrowed_share / "bin/halvorine", "keep");
  fs::create_directory_symlink(local / "share", borrowed_share / "share");
  // Markers that name no application, or entries outside the tree.
  const auto tree_with_marker = [&](const std::string& name, const std::string& marker) {
    write_file(root.path() / name / "bin/halvorine", "keep");
    write_file(root.path() / name / "share/halvorine/install-tree", marker);
    return root.path() / name;
  };
  const auto dot_dot = tree_with_marker("dot-dot", "..\nbin/halvorine\n");
  const auto slash = tree_with_marker("slash", "a/b\nbin/halvorine\n");
  const auto escaping = tree_with_marker(
      "escaping", kIdentifier + "\nbin/halvorine\n../occupied/bin/other-program\n");
  const auto absolute =
      tree_with_marker("absolute", kIdentifier + "\nbin/halvorine\n" +
                                       (occupied / "bin/other-program").string() + "\n");

  struct Case {
    std::string name;
    std::string script;
    std::string arguments;
    std::string error_part;
  };
  const std::vector<Case> cases = {
      {"install into a folder with other files", "install.sh",
       "--user --no-build --prefix " + quoted(occupied), "holds other files"},
      {"install into the home folder", "install.sh", "--user --no-build --prefix " + quoted(home()),
       "shared folder"},
      {"install into the home through a link", "install.sh",
       "--user --no-build --prefix " + quoted(root.path() / "home-link"), "shared folder"},
      {"install into the data home", "install.sh", "--user --no-build --prefix " + quoted(data()),
       "shared folder"},
      {"uninstall a folder without the marker", "uninstall.sh",
       "--user --prefix " + quoted(occupied), "no Halvorine install tree"},
      {"uninstall the home folder", "uninstall.sh", "--user --prefix " + quoted(home()),
       "shared folder"},
      {"purge with the home folder as the tree", "uninstall.sh",
       "--user --purge --prefix " + quoted(home()), "shared folder"},
      {"uninstall ~/.local, a tree among other files", "uninstall.sh",
       "--user --prefix " + quoted(local), "delete those by hand, then the list"},
      {"uninstall the data home", "uninstall.sh", "--user --prefix " + quoted(data()),
       "shared folder"},
      {"uninstall a folder whose marker is a link", "uninstall.sh",
       "--user --purge --prefix " + quoted(borrowed), "symbolic link"},
      {"uninstall a folder whose share/ is a link", "uninstall.sh",
       "--user --prefix " + quoted(borrowed_share), "symbolic link"},
      {"uninstall a tree whose marker names ..", "uninstall.sh",
       "--user --prefix " + quoted(dot_dot), "does not name an application"},
      {"uninstall a tree whose marker names a path", "uninstall.sh",
       "--user --prefix " + quoted(slash), "does not name an application"},
      {"uninstall a list that leaves the tree", "uninstall.sh",
       "--user --prefix " + quoted(escaping), "not a path inside the tree"},
      {"uninstall a list with an absolute path", "uninstall.sh",
       "--user --prefix " + quoted(absolute), "not a path inside the tree"},
  };
  const fs::path mounted = root.path() / "home-mount";
  fs::create_directory(mounted);
  const auto before = contents_below(root.path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto outcome = script(c.script, c.arguments);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.output.find(c.error_part), std::string::npos) << outcome.output;
    EXPECT_EQ(contents_below(root.path()), before);
  }

  // The home reached through a second mount: another path, the same folder. Only where the test
  // may make a private mount namespace (as root).
  if (run("unshare -m --propagation private true").status != 0) {
    return;
  }
  const std::vector<Case> through_mount = {
      {"install into the home through a second mount", "install.sh",
       "--user --no-build --prefix " + quoted(mounted), "shared folder"},
      {"uninstall ~/.local through a second mount", "uninstall.sh",
       "--user --prefix " + quoted(mounted / ".local"), "shared folder"},
  };
  for (const auto& c : through_mount) {
    SCOPED_TRACE(c.name);
    const std::string inside = "mount --bind " + quoted(home()) + " " + quoted(mounted) + " && " +
                               environment() + " bash " +
                               quoted(kSourceDir / "scripts" / c.script) + " " + c.arguments;
    const auto outcome = run("unshare -m --propagation private sh -c " + quoted(inside));
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.output.find(c.error_part), std::string::npos) << outcome.output;
    EXPECT_EQ(contents_below(root.path()), before);
  }
}

// A second install of the same build, as every start through run.sh does, leaves the installed
// program alone and prints no build noise; a registration removed by hand is put back.
TEST_F(InstallScriptsTest, ASecondInstallOfTheSameBuildLeavesTheInstalledProgramUntouched) {
  const auto first = script("install.sh", "--user");
  ASSERT_EQ(first.status, 0) << first.output;
  const fs::path program = tree() / "bin/halvorine";
  struct stat before {};
  ASSERT_EQ(::stat(program.c_str(), &before), 0);

  const auto second = script("install.sh", "--user");
  ASSERT_EQ(second.status, 0) << second.output;
  EXPECT_EQ(second.output, "Halvorine in " + tree().string() +
                               " is up to date; start it from the menu or with:\n" +
                               program.string() + "\n");
  struct stat after {};
  ASSERT_EQ(::stat(program.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);

  // run.sh takes the same path, then starts the installed program: with no display to open, its
  // own error is all that shows.
  const auto started = script("run.sh", "", "env -u DISPLAY -u WAYLAND_DISPLAY");
  EXPECT_NE(started.status, 0);
  EXPECT_NE(started.output.find("cannot open the display"), std::string::npos) << started.output;
  for (const auto* noise : {"ninja", "Re-checking", "Building", "installed in", "up to date"}) {
    EXPECT_EQ(started.output.find(noise), std::string::npos) << noise << " in " << started.output;
  }
  ASSERT_EQ(::stat(program.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);

  // A registration removed by hand is put back.
  fs::remove(menu_entry());
  const auto third = script("install.sh", "--user --no-build");
  ASSERT_EQ(third.status, 0) << third.output;
  EXPECT_TRUE(fs::exists(menu_entry()));
}

// Each script's --help prints the comment block at its top and does nothing else.
TEST_F(InstallScriptsTest, EveryScriptsHelpPrintsItsUsageAndNothingElse) {
  const std::vector<std::string> code_signs = {"set -euo", "=$(",    "\nsource ", "esac",
                                               ";;",       "\nfi\n", "\ndone\n"};
  int scripts = 0;
  for (const auto& entry : fs::directory_iterator(kSourceDir / "scripts")) {
    const std::string text = testing::read_text_file(entry.path());
    if (entry.path().extension() != ".sh" || !text.starts_with("#!")) {
      continue;  // sourced helpers
    }
    ++scripts;
    const auto name = entry.path().filename().string();
    SCOPED_TRACE(name);
    const auto before = contents_below(root.path());
    const auto help = script(name, "--help");
    EXPECT_EQ(help.status, 0) << help.output;
    EXPECT_FALSE(help.output.empty());
    for (const auto& sign : code_signs) {
      EXPECT_EQ(("\n" + help.output).find(sign), std::string::npos) << sign << " in\n"
                                                                    << help.output;
    }
    EXPECT_EQ(contents_below(root.path()), before);
  }
  EXPECT_GE(scripts, 6);
}

// test.sh's run root stays short enough for the sockets below it whatever TMPDIR is.
TEST_F(InstallScriptsTest, TheTestRunRootFitsASocketPathUnderALongTmpdir) {
  fs::path long_tmpdir = root.path() / "t";
  while (long_tmpdir.string().size() < 60) {
    long_tmpdir += "x";
  }
  fs::create_directories(long_tmpdir);
  // Roots of killed runs go, the live run's own and other files stay.
  write_file(long_tmpdir / "halvorine-test-run.999999999-1.AbC123/tmp/file", "stale");
  write_file(long_tmpdir / "halvorine-test-run.notes", "keep");

  const auto made = run("cd " + quoted(kSourceDir) + " && TMPDIR=" + quoted(long_tmpdir) +
                        " bash -c 'source scripts/test-run-root.sh; remove_stale_run_roots; "
                        "make_run_root'");
  ASSERT_EQ(made.status, 0) << made.output;
  const std::string run_root = made.output.substr(0, made.output.find('\n'));
  ASSERT_TRUE(fs::is_directory(run_root)) << made.output;
  const std::string chromium_socket =
      run_root + "/tmp/.org.chromium.Chromium.XXXXXX/SingletonSocket";
  EXPECT_LE(chromium_socket.size(), 100U) << chromium_socket;
  EXPECT_TRUE(run_root.starts_with("/tmp/hvt-")) << run_root;
  fs::remove(run_root);

  EXPECT_FALSE(fs::exists(long_tmpdir / "halvorine-test-run.999999999-1.AbC123"));
  EXPECT_TRUE(fs::exists(long_tmpdir / "halvorine-test-run.notes"));
}

// make-release.sh keeps one release in its folder, and install.sh checks the key it is given.
TEST_F(InstallScriptsTest, MakeReleaseKeepsOneReleaseAndInstallChecksTheUpdateKey) {
  test_support::MinisignTestKey key{root.path(), "release"};
  const fs::path out = root.path() / "release";
  write_file(out / "halvorine-0.1.0-linux-x86_64.tar.gz", "old");
  write_file(out / "halvorine-0.1.0-linux-x86_64.tar.gz.minisig", "old");
  write_file(out / "notes.txt", "keep");
  const auto made =
      run("bash " + quoted(kSourceDir / "scripts/make-release.sh") + " --no-build --build-dir " +
          quoted(kBuildDir) + " --key " + quoted(root.path() / "release.key") +
          " --url https://example.org/a.tar.gz --out " + quoted(out) + " --version 9.9.9");
  ASSERT_EQ(made.status, 0) << made.output;
  const std::string archive = "halvorine-9.9.9-linux-" + machine() + ".tar.gz";
  EXPECT_EQ(files_below(out),
            (std::set<std::string>{archive, archive + ".minisig", "manifest.json", "notes.txt"}));
  // The archive holds what its list names.
  const auto listed = run("tar -xzOf " + quoted(out / archive) + " share/halvorine/install-tree");
  EXPECT_EQ(listed.output, install_list(expected_tree()));

  // A key that cannot sign leaves no archive without its signature and manifest behind.
  write_file(root.path() / "broken.key", "not a minisign key\n");
  const auto unsigned_release =
      run("bash " + quoted(kSourceDir / "scripts/make-release.sh") + " --no-build --build-dir " +
          quoted(kBuildDir) + " --key " + quoted(root.path() / "broken.key") +
          " --url https://example.org/a.tar.gz --out " + quoted(out) + " --version 9.9.10");
  EXPECT_EQ(unsigned_release.status, 1) << unsigned_release.output;
  EXPECT_NE(unsigned_release.output.find("holds no release"), std::string::npos)
      << unsigned_release.output;
  EXPECT_EQ(files_below(out), std::set<std::string>{"notes.txt"});

  const std::vector<std::pair<std::string, std::string>> refused = {
      {"--update-key not-a-key", "takes a minisign public key"},
      {"--no-build --update-key " + key.public_key_line(), "needs a build"},
  };
  for (const auto& [arguments, error_part] : refused) {
    SCOPED_TRACE(arguments);
    const auto outcome = script("install.sh", "--user " + arguments);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_NE(outcome.output.find(error_part), std::string::npos) << outcome.output;
    EXPECT_FALSE(fs::exists(tree()));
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
  auto expected = expected_tree();
  expected.insert("bin/halvorine-driver");
  EXPECT_EQ(files_below(tree()), expected);
  EXPECT_EQ(testing::read_text_file(tree() / "share/halvorine/install-tree"),
            install_list(expected));
  EXPECT_EQ(server.paths(), (std::vector<std::string>{"/v1/updates/linux/" + machine() + "/0.3.3",
                                                      "/archive.tar.gz"}));
  EXPECT_EQ(driver.finish(), 0);
}

}  // namespace
}  // namespace halvorine

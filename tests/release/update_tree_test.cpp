// Self-updates of install trees laid out by the project's own install rules, driven through the
// installed halvorine-driver: a tree that is not wholly Halvorine's is never replaced, and a
// program killed at the swap leaves a complete tree that starts again.

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/json.h"
#include "platform/install_list.h"
#include "support/driver_process.h"
#include "support/temp_dir.h"
#include "support/update_fixtures.h"

namespace halvorine {
namespace {

namespace fs = std::filesystem;
using test_support::DriverProcess;

// The three macros are set by the build: the identifier names the data folder and the metainfo
// file, and the build folder is what `cmake --install` installs from.
const std::string kIdentifier = HALVORINE_IDENTIFIER;
const fs::path kBuildDir = HALVORINE_BUILD_DIR;
const fs::path kRenameShim = HALVORINE_RENAME_SHIM;
constexpr const char* kProgram = "bin/halvorine-driver";

// Wraps `text` in single quotes so that the shell takes it as one literal word. A quote inside
// closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string quoted(const std::string& text) {
  std::string result = "'";
  for (const char c : text) {
    result += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return result + "'";
}

// Runs a shell command line; its output (standard output and error) when it failed.
std::string run_or_output(const std::string& command) {
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) {
    return "cannot run " + command;
  }
  std::string output;
  std::array<char, 4096> buffer{};
  // Reads to the end of the output before pclose, so a command that prints more than the pipe
  // holds is not cut off.
  while (const auto length = std::fread(buffer.data(), 1, buffer.size(), pipe)) {
    output.append(buffer.data(), length);
  }
  const int status = ::pclose(pipe);
  // A command ended by a signal counts as failed too. The added newline keeps the result non-empty
  // when a failing command printed nothing, because callers take "" as success.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? std::string() : output + "\n";
}

// The program and the test driver installed at `prefix`, as a test installs them.
std::string install_tree(const fs::path& prefix, const std::string& extra = "") {
  std::string failures;
  // Two installs go into the same prefix: the default one, then the test-driver component. Their
  // failures are joined, so "" means that both succeeded.
  for (const auto* component : {"", " --component test-driver"}) {
    failures += run_or_output("cmake --install " + quoted(kBuildDir) + " --prefix " +
                              quoted(prefix) + component + extra + " >/dev/null");
  }
  return failures;
}

// Gives each test its own folder, signing key, certificates and update server, while the release
// archive is built once for the suite. A test installs a tree, calls offer_release() if an update
// is to be on offer, and starts the driver from that tree with environment().
class UpdateTreeTest : public ::testing::Test {
 protected:
  // One release for all tests: a stripped tree, so that its program differs from an installed one.
  static void SetUpTestSuite() {
    // A failure is only recorded here; SetUp() reports it. The archive is packed from inside the
    // tree, so its entries begin with bin and share and not with the temporary path.
    release_ = std::make_unique<testing::TempDir>();
    const fs::path tree = release_->path() / "tree";
    release_failure_ = install_tree(tree, " --strip");
    release_failure_ += run_or_output("tar -C " + quoted(tree) + " -czf " +
                                      quoted(release_->path() / "release.tar.gz") + " bin share");
  }
  static void TearDownTestSuite() { release_.reset(); }

  // Stops each test before its body when the shared release could not be built, showing the output
  // collected for it.
  void SetUp() override { ASSERT_EQ(release_failure_, ""); }

  static fs::path release_tree() { return release_->path() / "tree"; }

  // Creates the folder on first use and returns the same one when asked again, as the kill test
  // does with "home" in each round of its loop.
  fs::path folder(const std::string& name) const {
    fs::create_directories(root.path() / name);
    return root.path() / name;
  }

  // The release, signed now, offered as version 0.4.0.
  void offer_release() {
    const fs::path archive = release_->path() / "release.tar.gz";
    // The server hands out the very bytes that are signed below. The signature is made over a copy
    // in this test's folder, and overwriting lets a test offer the release again.
    server.set_archive(testing::read_text_file(archive));
    const fs::path copy = root.path() / "release.tar.gz";
    fs::copy_file(archive, copy, fs::copy_options::overwrite_existing);
    server.set_manifest(200, json::dump({{"version", "0.4.0"},
                                         {"url", server.url() + "/archive.tar.gz"},
                                         {"signature", key.sign(copy, "timestamp:1")}}));
  }

  std::map<std::string, std::string> environment(
      const fs::path& home, const fs::path& data_home,
      const std::map<std::string, std::string>& more = {}) const {
    std::map<std::string, std::string> variables = {
        {"HOME", home.string()},
        {"XDG_DATA_HOME", data_home.string()},
        {"HALVORINE_TEST_UPDATE_ENDPOINT",
         server.url() + "/v1/updates/{{target}}/{{arch}}/{{current_version}}"},
        {"HALVORINE_TEST_UPDATE_PUBLIC_KEY", key.public_key_line()},
        {"HALVORINE_TEST_UPDATE_CA_FILE", certificates.ca_file.string()}};
    // insert() keeps entries that are already there, so `more` can add variables but cannot
    // replace the five above. A test that needs another value for one of those must change the
    // returned map.
    variables.insert(more.begin(), more.end());
    return variables;
  }

  // The order of these members matters: folder() needs `root`, so it comes before the key and the
  // certificates, and the server is built from the certificates.
  testing::TempDir root;
  test_support::MinisignTestKey key{folder("keys"), "release"};
  test_support::TestCertificates certificates =
      test_support::make_test_certificates(folder("certs"));
  test_support::FakeUpdateServer server{certificates};

  static inline std::unique_ptr<testing::TempDir> release_;
  static inline std::string release_failure_;
};

// Every file below `watched`, as snapshot_tree gives them, except the driver's own data folder
// (`data`), which it writes as it pleases.
std::map<std::string, std::string> files_besides_data(const fs::path& watched,
                                                      const fs::path& data) {
  auto files = test_support::snapshot_tree(watched);
  // A comparison of path text: with /t/case-0 watched and the data in /t/case-0/data/x, "data/x"
  // is skipped. Data outside `watched` gives a path starting with "..", which matches no entry, so
  // nothing is left out.
  const std::string skipped = data.lexically_relative(watched).string();
  std::erase_if(files, [&](const auto& entry) {
    // The slash keeps a neighbour whose name merely begins the same way, such as "data/x-old", in
    // the comparison.
    return entry.first == skipped || entry.first.starts_with(skipped + "/");
  });
  return files;
}

// Runs one update of `driver` and expects it refused with `error_part`, every file in `watched`
// (the tree and all beside it) as it was.
void expect_refused_with_nothing_changed(DriverProcess& driver, const fs::path& watched,
                                         const fs::path& data_home, const std::string& error_part) {
  // Comes before the first snapshot, so files written while settings load do not count as changes.
  // A failing ASSERT leaves this helper only; the calling test goes on.
  ASSERT_TRUE(driver.call("load_settings").contains("ok"));
  const fs::path data = data_home / kIdentifier;
  const auto before = files_besides_data(watched, data);
  const auto answer = driver.call("check_and_install_update");
  ASSERT_TRUE(answer.contains("error")) << answer;
  const std::string error = answer["error"];
  EXPECT_TRUE(error.starts_with("Update failed: ")) << error;
  EXPECT_NE(error.find(error_part), std::string::npos) << error;
  // The refusal must also stay readable through the status call, word for word, and not just in
  // the answer to the update request.
  EXPECT_EQ(driver.call("get_update_status")["ok"]["message"], error);
  // Compared inside EXPECT_TRUE so that a failure prints the folder and not two maps full of file
  // contents.
  EXPECT_TRUE(files_besides_data(watched, data) == before) << "files changed below " << watched;
}

// Each case builds a tree, runs the driver installed in it and expects a refusal. One server
// serves all cases, so a single request in an earlier case would also fail the later ones.
TEST_F(UpdateTreeTest, ATreeThatIsNotWhollyHalvorinesIsRefusedBeforeTheEndpointIsAsked) {
  offer_release();
  struct Case {
    const char* name;
    // Installs and changes a tree below the case's folder; answers the tree.
    std::function<fs::path(const fs::path& home)> arrange;
    const char* error_part;
    // When true, XDG_DATA_HOME is the tree itself and not a separate folder beside the home.
    bool tree_is_data_home = false;
  };
  const auto write = [](const fs::path& file, const std::string& content) {
    fs::create_directories(file.parent_path());
    // The stream is a temporary, closed at the end of the statement, so the content is on disk
    // before the driver starts.
    std::ofstream(file) << content;
  };
  const std::vector<Case> cases = {
      {"another program's file beside Halvorine's",
       [&](const fs::path& home) {
         EXPECT_EQ(install_tree(home / "opt"), "");
         // The expected text has a semicolon straight after this path, so the list in the message
         // must end with this file.
         write(home / "opt/bin/other-tool", "another program");
         return home / "opt";
       },
       "holds files that Halvorine did not install: bin/other-tool;"},
      {"a crowded tree",
       [&](const fs::path& home) {
         EXPECT_EQ(install_tree(home / "apps/halvorine"), "");
         // Seven files give seven items, as c/d.jpg is reported by its folder, share/c/. The
         // message names five (a.txt, b.txt, c/, e.txt, f.txt) and counts g.txt and h.txt as "2
         // more".
         for (const char* name :
              {"a.txt", "b.txt", "c/d.jpg", "e.txt", "f.txt", "g.txt", "h.txt"}) {
           write(home / "apps/halvorine/share" / name, "someone else's");
         }
         return home / "apps/halvorine";
       },
       "did not install: share/a.txt, share/b.txt, share/c/, share/e.txt, share/f.txt and 2 more"},
      {"a marker that is a link to a real marker",
       [&](const fs::path& home) {
         // A second full install supplies a genuine marker as the link's target. The link
         // therefore resolves to a real file, and the refusal has to come from its being a link.
         EXPECT_EQ(install_tree(home / "real"), "");
         EXPECT_EQ(install_tree(home / "apps/halvorine"), "");
         const fs::path marker = home / "apps/halvorine" / platform::kTreeMarkerPath;
         fs::remove(marker);
         fs::create_symlink(home / "real" / platform::kTreeMarkerPath, marker);
         return home / "apps/halvorine";
       },
       "symbolic link"},
      {"a listed file missing",
       [&](const fs::path& home) {
         EXPECT_EQ(install_tree(home / "apps/halvorine"), "");
         fs::remove(home / "apps/halvorine/share/metainfo" / (kIdentifier + ".metainfo.xml"));
         return home / "apps/halvorine";
       },
       ".metainfo.xml is missing"},
      {"the home folder",
       [&](const fs::path& home) {
         // Here the tree's prefix is HOME itself, so bin and share lie directly in the home
         // folder.
         EXPECT_EQ(install_tree(home), "");
         return home;
       },
       "shared with other programs"},
      {"~/.local",
       [&](const fs::path& home) {
         EXPECT_EQ(install_tree(home / ".local"), "");
         return home / ".local";
       },
       "shared with other programs"},
      {"the data folder",
       [&](const fs::path& home) {
         EXPECT_EQ(install_tree(home / "xdg-data"), "");
         return home / "xdg-data";
       },
       "shared with other programs", true},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    // A folder of its own per case, holding home, tree and data, so the comparison also covers
    // what lies beside the tree.
    const fs::path place = folder("case-" + std::to_string(i));
    const fs::path home = place / "home";
    const fs::path tree = c.arrange(home);
    const fs::path data_home = c.tree_is_data_home ? tree : place / "data";

    DriverProcess driver(environment(home, data_home), {}, (tree / kProgram).string());
    expect_refused_with_nothing_changed(driver, place, data_home, c.error_part);
    // A refusal must not end the driver: it still answers the status call and exits normally once
    // its input closes.
    EXPECT_EQ(driver.finish(), 0);
    EXPECT_TRUE(server.paths().empty());
  }
}

TEST_F(UpdateTreeTest, AHomeReachedThroughASecondMountIsStillASharedFolder) {
  // Tries a private mount namespace first, since being root is not enough where the system forbids
  // it. The trial is not run at all for other users.
  if (::geteuid() != 0 || run_or_output("unshare -m true") != "") {
    GTEST_SKIP() << "needs root and unshare for a private mount namespace";
  }
  offer_release();
  const fs::path home = folder("home");
  // The shell command gets the home as $0 and this folder as $1. It binds one onto the other and
  // then uses exec, so the driver takes over the shell's process and pipes, and finish() sees the
  // driver's own exit status.
  const fs::path mount_point = folder("mnt");
  ASSERT_EQ(install_tree(home / ".local"), "");
  // The program runs from the second mount: by path text its tree is not the home's ~/.local.
  DriverProcess driver(environment(home, root.path() / "data"),
                       {"-m", "--propagation", "private", "sh", "-c",
                        "mount --bind \"$0\" \"$1\" && exec \"$1/.local/bin/halvorine-driver\"",
                        home.string(), mount_point.string()},
                       "/usr/bin/unshare");
  expect_refused_with_nothing_changed(driver, home, root.path() / "data",
                                      "shared with other programs");
  EXPECT_EQ(driver.finish(), 0);
  EXPECT_TRUE(server.paths().empty());
  // The bind mount was made in the child's private namespace, so this process must still see an
  // empty folder; a mount that spread here would show .local.
  EXPECT_TRUE(fs::is_empty(mount_point));
}

TEST_F(UpdateTreeTest, AFolderPutAtTheTreesPathDuringTheDownloadIsNotSwappedAway) {
  offer_release();
  const fs::path apps = folder("apps");
  const fs::path tree = apps / "halvorine";
  ASSERT_EQ(install_tree(tree), "");
  DriverProcess driver(environment(folder("home"), root.path() / "data"), {},
                       (tree / kProgram).string());
  ASSERT_TRUE(driver.call("load_settings").contains("ok"));
  // Holding the archive back keeps the update in the middle of its download while the folders are
  // changed below. It must be set before the request is sent.
  server.hold_archive(true);
  // Uses send() because call() would block waiting for an answer that cannot come until the
  // archive is released.
  driver.send(1, "check_and_install_update");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The first request is for the manifest and the second for the archive, so two paths mean that
  // the download has begun.
  while (server.paths().size() < 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(server.paths().size(), 2u) << "the archive was not asked for";

  // The user moves the old tree aside and makes a new folder with a photo in its place.
  fs::rename(tree, apps / "halvorine-old");
  fs::create_directory(tree);
  std::ofstream(tree / "photo.jpg") << "a photo";
  auto before = test_support::snapshot_tree(apps);
  // Drops the running update's own folder, named like ".halvorine.update-…", from the expected
  // state. The snapshot taken afterwards is not filtered, so a leftover of that folder fails the
  // test.
  std::erase_if(before, [](const auto& entry) { return entry.first.starts_with(".halvorine."); });
  server.hold_archive(false);

  const auto answer = driver.next_answer(std::chrono::seconds(60));
  ASSERT_TRUE(answer);
  ASSERT_TRUE(answer->contains("error")) << *answer;
  const std::string error = (*answer)["error"];
  EXPECT_TRUE(error.starts_with("Update failed: ")) << error;
  EXPECT_NE(error.find("no longer the install tree the update started from"), std::string::npos)
      << error;
  EXPECT_TRUE(test_support::snapshot_tree(apps) == before) << "files changed below " << apps;
  EXPECT_EQ(driver.finish(), 0);
}

TEST_F(UpdateTreeTest, AFileSystemThatCannotExchangeTwoFoldersGetsAClearRefusal) {
  offer_release();
  const fs::path apps = folder("apps");
  const fs::path tree = apps / "halvorine";
  ASSERT_EQ(install_tree(tree), "");
  DriverProcess driver(environment(folder("home"), root.path() / "data",
                                   {{"LD_PRELOAD", kRenameShim.string()},
                                    {"HALVORINE_TEST_EXCHANGE_ERROR", "EINVAL"}}),
                       {}, (tree / kProgram).string());
  // Watches the parent of the tree, so an update folder left beside the tree after the failed
  // exchange would count as a change.
  expect_refused_with_nothing_changed(driver, apps, root.path() / "data",
                                      "cannot exchange two folders in one step");
  EXPECT_EQ(driver.finish(), 0);
}

TEST_F(UpdateTreeTest, AProgramKilledAtTheSwapLeavesACompleteTreeThatStarts) {
  const std::string new_program = testing::read_text_file(release_tree() / kProgram);
  struct Case {
    const char* kill_at;
    bool new_tree_in_place;
  };
  // Killed before the exchange, the old tree must still be in place; killed after it, the new one.
  // Both move cases expect the new tree, because that rename comes after the exchange.
  const Case cases[] = {
      {"exchange-before", false},
      {"exchange-after", true},
      {"move-before", true},
      {"move-after", true},
  };
  offer_release();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kill_at);
    // A fresh parent folder per case keeps whatever a killed update leaves behind away from the
    // next case.
    const fs::path apps = folder(std::string("apps-") + c.kill_at);
    const fs::path tree = apps / "halvorine";
    ASSERT_EQ(install_tree(tree), "");
    // Guards the check further down: if the installed program equalled the release's, comparing
    // the contents could not tell the old tree from the new.
    ASSERT_NE(testing::read_text_file(tree / kProgram), new_program);
    const auto env = environment(folder("home"), root.path() / "data");

    // Someone looking at the tree's path all along always finds the program and its list.
    std::atomic<bool> done = false;
    std::atomic<int> lacking = 0;
    std::thread watcher([&] {
      while (!done) {
        // Looks both files up by path in each round without a pause, so even a short gap between
        // taking the old tree away and putting the new one in place can be caught.
        if (!fs::exists(tree / kProgram) ||
            !platform::read_install_list(tree, kIdentifier).has_value()) {
          ++lacking;
        }
      }
    });
    {
      // The shim goes into a copy, so the second start below runs with plain renames.
      auto killed_env = env;
      killed_env["LD_PRELOAD"] = kRenameShim.string();
      killed_env["HALVORINE_TEST_RENAME_KILL"] = c.kill_at;
      DriverProcess driver(killed_env, {}, (tree / kProgram).string());
      driver.send(1, "check_and_install_update");
      // next_line() gives nothing at end of output but also on a timeout. The -1 from finish()
      // settles it, as that stands for death by a signal and not a normal exit.
      EXPECT_FALSE(driver.next_line(std::chrono::seconds(120))) << "the program was not killed";
      EXPECT_EQ(driver.finish(), -1);
    }
    done = true;
    watcher.join();
    EXPECT_EQ(lacking, 0);

    // Whichever tree is in place, it must match its own list exactly; the next check then tells
    // which of the two it is.
    const auto whole = platform::check_tree_holds_only_its_list(tree, kIdentifier);
    EXPECT_TRUE(whole) << whole.error();
    EXPECT_EQ(testing::read_text_file(tree / kProgram) == new_program, c.new_tree_in_place);
    DriverProcess again(env, {}, (tree / kProgram).string());
    EXPECT_EQ(again.call("get_update_status")["ok"]["state"], "idle");
    EXPECT_EQ(again.finish(), 0);
  }
}

}  // namespace
}  // namespace halvorine

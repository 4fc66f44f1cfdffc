// Self-updates end to end: a copy of halvorine-driver in an install tree, a loopback HTTPS update
// server with a test CA, archives signed at test time with minisign.

#include <sys/utsname.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/json.h"
#include "config/build_settings.h"
#include "data/settings_record.h"
#include "support/driver_process.h"
#include "support/fake_codex.h"
#include "support/temp_dir.h"
#include "support/test_keyring.h"
#include "support/update_fixtures.h"

namespace halvorine {
namespace {

namespace fs = std::filesystem;
using test_support::DriverProcess;
using test_support::TarMember;
using Kind = TarMember::Kind;

// Runs a copy of the driver from a temporary install tree and lets it update itself from a local
// server. offer() packs a tree, signs it and publishes the archive and its manifest, and
// environment() points the driver to that server, key and certificate authority. The new tree's
// program is a shell script that prints the marker.txt beside it, so "old" or "new" tells which
// tree is in place. The paths the server has seen tell how far a run got. An offer must be
// published before the command that asks for it.
constexpr const char* kProgramName = "halvorine-driver";

// The program of the new tree: says it started, with what, and from which tree.
const std::string kNewProgram =
    "#!/bin/sh\n"
    "printf '{\"restarted\":\"%s\",\"args\":\"%s\"}\\n' \"$(cat \"$(dirname \"$0\")/../share/"
    "marker.txt\")\" \"$*\"\n";

// A file that cannot be opened reads as an empty string, so a missing marker fails a comparison
// with "old" or "new".
std::string read_file(const fs::path& file) {
  std::ifstream input(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(input), {});
}

// The kernel's name for the processor, such as x86_64, which the driver is expected to put in the
// place of {{arch}}.
std::string machine() {
  utsname name{};
  uname(&name);
  return name.machine;
}

// The identifier, then the tree's files: the same in the old tree and the new one.
const std::string kTreeMarker =
    std::string(build_settings::kIdentifier) + "\nbin/" + kProgramName + "\nshare/marker.txt\n";

// The mode of the program is open to the caller: 0700 gives an archive with other bytes but the
// same files, and 0644 gives a program that cannot be executed.
std::vector<TarMember> new_tree(int program_mode = 0755) {
  return {{Kind::directory, "bin", "", 0755},
          {Kind::file, std::string("bin/") + kProgramName, kNewProgram, program_mode},
          {Kind::directory, "share", "", 0755},
          {Kind::file, "share/marker.txt", "new", 0644},
          {Kind::directory, "share/halvorine", "", 0755},
          {Kind::file, "share/halvorine/install-tree", kTreeMarker, 0644}};
}

class DriverUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(tree() / "bin");
    fs::create_directories(tree() / "share");
    // An update replaces the running program's tree, so the test runs a copy and leaves the built
    // driver alone. The bin folder has to exist before the copy.
    fs::copy_file(HALVORINE_DRIVER_PATH, program());
    // The unnamed stream is closed at the end of the statement, so the text is on disk before a
    // driver starts.
    std::ofstream(tree() / "share" / "marker.txt") << "old";
    fs::create_directories(tree() / "share" / "halvorine");
    // Without this file the driver does not accept the folder as an install tree and refuses to
    // update it.
    std::ofstream(tree() / "share" / "halvorine" / "install-tree") << kTreeMarker;
  }

  void TearDown() override { test_support::kill_fake_codex_runs(root.path() / "codex-runs.jsonl"); }

  fs::path tree() const { return root.path() / "app"; }
  fs::path program() const { return tree() / "bin" / kProgramName; }
  std::string marker() const { return read_file(tree() / "share" / "marker.txt"); }

  std::map<std::string, std::string> environment() const {
    return {{"XDG_DATA_HOME", (root.path() / "data").string()},
            {"HALVORINE_TEST_UPDATE_ENDPOINT",
             server.url() + "/v1/updates/{{target}}/{{arch}}/{{current_version}}"},
            {"HALVORINE_TEST_UPDATE_PUBLIC_KEY", key.public_key_line()},
            {"HALVORINE_TEST_UPDATE_CA_FILE", certificates.ca_file.string()},
            {"HALVORINE_CODEX_BINARY", test_support::fake_codex_path().string()},
            {"FAKE_CODEX_LOG", (root.path() / "codex-runs.jsonl").string()}};
  }

  // Serves `members` as version `version`, signed by `signer`; answers the signature text.
  std::string offer(const std::vector<TarMember>& members, const std::string& version = "0.4.0",
                    const test_support::MinisignTestKey* signer = nullptr) {
    // The counter gives each offer a file of its own. After the call it still holds the number of
    // the newest archive, which the case of the cut download uses to find it.
    const fs::path archive = root.path() / ("update-" + std::to_string(++archives_) + ".tar.gz");
    test_support::write_tar_gz(archive, members);
    // Without a signer the archive is signed with the key whose public half the driver was given;
    // the other key has to be asked for.
    const std::string signature =
        (signer != nullptr ? *signer : key).sign(archive, "timestamp:1\tfile:update.tar.gz");
    server.set_archive(read_file(archive));
    set_manifest(version, signature);
    return signature;
  }

  // Kept apart from offer() so that a case can publish a changed signature while the archive stays
  // as it is.
  void set_manifest(const std::string& version, const std::string& signature) {
    server.set_manifest(200, json::dump({{"version", version},
                                         {"url", server.url() + "/archive.tar.gz"},
                                         {"signature", signature}}));
  }

  // A new folder inside the test's root.
  fs::path folder(const std::string& name) const {
    // Called from the initialisers of the members below, so it may use only root, which is
    // declared before them.
    fs::create_directories(root.path() / name);
    return root.path() / name;
  }

  // First of the members, because the keys and certificates are written into it while the fixture
  // is being built. For the same reason the certificates come before the server that uses them.
  testing::TempDir root;
  test_support::MinisignTestKey key{folder("keys"), "release"};
  test_support::MinisignTestKey other_key{folder("keys"), "other"};
  test_support::TestCertificates certificates =
      test_support::make_test_certificates(folder("certs"));
  test_support::FakeUpdateServer server{certificates};
  int archives_ = 0;
};

TEST_F(DriverUpdateTest, ASignedUpdateIsInstalledAndTheNewProgramStartsWithTheSameArguments) {
  offer(new_tree());
  DriverProcess driver(environment(), {}, program().string());
  driver.send(1, "check_and_install_update");
  const auto line = driver.next_answer();
  ASSERT_TRUE(line);
  // The line has no id and no "ok": it is printed by the new script on the same output that the
  // driver used for its answers. The empty "args" matches the empty argument list that the driver
  // was started with.
  EXPECT_EQ(*line, json::Json({{"restarted", "new"}, {"args", ""}}));
  EXPECT_EQ(marker(), "new");
  // The manifest comes first, then the archive, and each is fetched once.
  EXPECT_EQ(server.paths(), (std::vector<std::string>{"/v1/updates/linux/" + machine() + "/0.3.3",
                                                      "/archive.tar.gz"}));
  // The exit status is now that of the new program, which ended normally.
  EXPECT_EQ(driver.finish(), 0);
}

TEST_F(DriverUpdateTest, AnUpdateThatCannotBeTrustedOrUnpackedSafelyChangesNothing) {
  const auto program_before = read_file(program());
  // One driver goes through all the cases, so a failed run must also leave it able to start the
  // next.
  DriverProcess driver(environment(), {}, program().string());

  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string error_part;
  };
  const std::vector<Case> cases = {
      {"tampered archive",
       [&] {
         offer(new_tree());
         const fs::path archive = root.path() / "tampered.tar.gz";
         // The manifest still carries the signature of the archive offered above. The program's
         // mode of 0700 changes the bytes, so that signature no longer fits.
         test_support::write_tar_gz(archive, new_tree(0700));
         server.set_archive(read_file(archive));
       },
       "signature does not match"},
      {"wrong key", [&] { offer(new_tree(), "0.4.0", &other_key); }, "different key"},
      {"changed trusted comment",
       [&] {
         std::string signature = offer(new_tree());
         // Only the signed comment is altered, by one digit and with the same length. The archive
         // and its own signature still match, so it takes the check of the comment to catch this.
         signature.replace(signature.find("timestamp:1"), 11, "timestamp:2");
         set_manifest("0.4.0", signature);
       },
       "trusted comment"},
      {"legacy signature by the wrong key",
       [&] {
         // The last argument of sign() asks for the older kind of signature. It must be held to
         // the same key as the newer kind and not get past the check by its format.
         const fs::path archive = root.path() / "legacy.tar.gz";
         test_support::write_tar_gz(archive, new_tree());
         server.set_archive(read_file(archive));
         set_manifest("0.4.0", other_key.sign(archive, "legacy", true));
       },
       "different key"},
      {"parent path",
       [&] {
         // The archive is properly signed, so the refusal has to come from the check of the paths.
         // The same holds for the absolute path and the link below.
         offer({{Kind::file, "../escaped.txt", "x", 0644}});
       },
       "unsafe path"},
      {"absolute path",
       [&] {
         offer({{Kind::file, "/tmp/escaped.txt", "x", 0644}});
       },
       "unsafe path"},
      {"symlink out",
       [&] {
         auto members = new_tree();
         // Seen from the share folder, the first ".." is the top of the tree and the second is
         // already outside it.
         members.push_back({Kind::symlink, "share/out", "../../..", 0777});
         offer(members);
       },
       "outside the install tree"},
      {"device file",
       [&] {
         auto members = new_tree();
         // A named pipe stands in for every member that is neither a file, a folder nor a link.
         members.push_back({Kind::fifo, "share/pipe", "", 0644});
         offer(members);
       },
       "not a file or a folder"},
      {"download cut short",
       [&] {
         offer(new_tree());
         // This is the archive that offer() has just signed, so the manifest is right and only the
         // transfer goes wrong.
         const fs::path archive = root.path() / ("update-" + std::to_string(archives_) + ".tar.gz");
         server.set_archive(read_file(archive), true, 100);
       },
       "download failed"},
      {"new program cannot start", [&] { offer(new_tree(0644)); }, "cannot start"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Replaces what the previous case had published, so it must run before the command.
    c.arrange();
    const auto answer = driver.call("check_and_install_update");
    ASSERT_TRUE(answer.contains("error")) << answer;
    const std::string error = answer["error"];
    EXPECT_TRUE(error.starts_with("Update failed: ")) << error;
    EXPECT_NE(error.find(c.error_part), std::string::npos) << error;
    const auto status = driver.call("get_update_status")["ok"];
    EXPECT_EQ(status["state"], "failed");
    // The failure stays readable after the command has ended, with the same text that the command
    // gave.
    EXPECT_EQ(status["message"], error);
    // Both the marker and the program's bytes are checked, so a tree that was replaced in part is
    // noticed too.
    EXPECT_EQ(marker(), "old");
    EXPECT_EQ(read_file(program()), program_before);
    // This is where "../escaped.txt" would land if it were unpacked into the app folder.
    EXPECT_FALSE(fs::exists(root.path() / "escaped.txt"));
  }
  EXPECT_EQ(driver.finish(), 0);
}

TEST_F(DriverUpdateTest, AProgramInATreeWithoutTheMarkerFailsTheRunBeforeAskingTheEndpoint) {
  // The offer writes an archive and its signature into the root, so it has to come before the
  // snapshot; otherwise these files would count as changes. The marker is removed before the
  // snapshot for the same reason.
  offer(new_tree());
  fs::remove(tree() / "share" / "halvorine" / "install-tree");
  const auto before = test_support::snapshot_tree(root.path());
  DriverProcess driver(environment(), {}, program().string());
  const auto answer = driver.call("check_and_install_update");
  ASSERT_TRUE(answer.contains("error")) << answer;
  const std::string error = answer["error"];
  EXPECT_TRUE(error.starts_with("Update failed: the running program ")) << error;
  EXPECT_NE(error.find("is not inside an install tree of its own"), std::string::npos) << error;
  EXPECT_EQ(driver.call("get_update_status")["ok"]["message"], error);
  // An update is on offer, so the empty list shows that the tree is examined before the first
  // request.
  EXPECT_TRUE(server.paths().empty());
  // The driver is ended before the folders are compared, so it can write nothing in between.
  EXPECT_EQ(driver.finish(), 0);
  // The data folder is the driver's own; the tree and all beside it are as they were.
  fs::remove_all(root.path() / "data");
  EXPECT_EQ(test_support::snapshot_tree(root.path()), before);
}

TEST_F(DriverUpdateTest, OnlyANewerVersionIsAnUpdate) {
  DriverProcess driver(environment(), {}, program().string());
  // The running version is 0.3.3. The list has that version itself, an older patch, a pre-release,
  // which ranks below its release, and 0.1.9, whose larger last number must not outweigh the
  // smaller middle one.
  for (const char* version : {"0.3.3", "0.3.2", "0.3.3-rc.1", "0.1.9"}) {
    SCOPED_TRACE(version);
    offer(new_tree(), version);
    const auto answer = driver.call("check_and_install_update");
    EXPECT_EQ(answer["ok"], json::Json({{"state", "current"},
                                        {"version", nullptr},
                                        {"message", "Halvorine is up to date"},
                                        {"downloadedBytes", 0},
                                        {"totalBytes", nullptr}}));
  }
  // Status 204 is the server's other way to say that there is no update; it comes without a
  // manifest.
  server.set_manifest(204, "");
  EXPECT_EQ(driver.call("check_and_install_update")["ok"]["state"], "current");
  // The versions are judged from the manifest alone, without fetching the archive.
  for (const auto& path : server.paths()) {
    EXPECT_NE(path, "/archive.tar.gz");
  }
  EXPECT_EQ(marker(), "old");
}

TEST_F(DriverUpdateTest, ARunningJobDefersTheUpdateWithoutContactingTheServer) {
  // This is the only test of the class that asks for a keychain, so the check stands here and the
  // others run without one.
  if (const auto reason = test_support::keyring_unavailable_reason(); !reason.empty()) {
    GTEST_SKIP() << reason;
  }
  offer(new_tree());
  DriverProcess driver(environment(), {}, program().string());
  // The job needs its workspace among the roots and both policies on allow, and these settings
  // must be saved before it is started.
  auto settings = AppSettings::make_default();
  settings.workspaceRoots = {root.path().string()};
  settings.agentPolicies["terminal"] = "allow";
  settings.agentPolicies["edit"] = "allow";
  ASSERT_TRUE(
      driver.call("save_settings", {{"settings", *json::parse(json::write_compact(settings))}})
          .contains("ok"));
  // The prompt makes the fake codex stay busy, so the job is still active when the update is asked
  // for.
  const auto job =
      driver.call("start_codex_job", {{"prompt", "sleep"}, {"workspace", root.path().string()}});
  ASSERT_TRUE(job.contains("ok")) << job;
  const auto answer = driver.call("check_and_install_update");
  // Deferring is a normal answer under "ok", not an error. An update is on offer, so the empty
  // list of paths shows that the jobs are looked at before the server is asked.
  EXPECT_EQ(answer["ok"]["state"], "deferred");
  EXPECT_EQ(answer["ok"]["message"], "Update deferred until active tasks finish");
  EXPECT_TRUE(server.paths().empty());
  EXPECT_EQ(marker(), "old");
  // The flag was cleared: with the job gone the next run goes ahead.
  EXPECT_TRUE(driver.call("cancel_job", {{"id", job["ok"]["id"]}}).contains("ok"));
}

}  // namespace
}  // namespace halvorine

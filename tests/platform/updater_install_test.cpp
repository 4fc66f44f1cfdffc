// The updater replaces only a tree of its own: a program in a shared prefix or in a folder without
// the marker is refused before the endpoint is asked, and an update that is not such a tree, or
// that leads outside itself, is refused with nothing changed anywhere.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "common/json.h"
#include "platform/update_install.h"
#include "platform/updater.h"
#include "platform/updater_download.h"
#include "support/temp_dir.h"
#include "support/update_fixtures.h"

namespace halvorine::platform {
namespace {

namespace fs = std::filesystem;
using test_support::TarMember;
using Kind = TarMember::Kind;

constexpr const char* kIdentifier = "com.example.halvorine-test";

std::string read_bytes(const fs::path& file) {
  std::ifstream input(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(input), {});
}

void write_bytes(const fs::path& file, const std::string& content) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << content;
}

// A tree at `tree` holding the program and, unless `marker` is empty, the ownership marker.
void make_tree(const fs::path& tree, const std::string& marker = std::string(kIdentifier) + "\n") {
  write_bytes(tree / "bin" / "halvorine", "old program");
  write_bytes(tree / "share" / "notes.txt", "old notes");
  if (!marker.empty()) {
    write_bytes(tree / kTreeMarkerPath, marker);
  }
}

std::vector<TarMember> new_tree(const std::string& prefix = "") {
  return {
      {Kind::directory, prefix + "bin", "", 0755},
      {Kind::file, prefix + "bin/halvorine", "new program", 0755},
      {Kind::directory, prefix + "share", "", 0755},
      {Kind::directory, prefix + "share/halvorine", "", 0755},
      {Kind::file, prefix + "share/halvorine/install-tree", std::string(kIdentifier) + "\n", 0644}};
}

class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t old_;
};

class UpdaterInstallTest : public ::testing::Test {
 protected:
  fs::path folder(const std::string& name) const {
    fs::create_directories(root.path() / name);
    return root.path() / name;
  }

  // The machine's shared prefixes, rebuilt inside the test's folder.
  fs::path world() const { return root.path() / "world"; }
  fs::path home() const { return world() / "home" / "someone"; }

  UpdaterSettings settings_for(const fs::path& program) const {
    return {.endpoint = server.url() + "/v1/updates/{{target}}/{{arch}}/{{current_version}}",
            .public_key = key.public_key_line(),
            .current_version = "0.3.3",
            .program = program,
            .identifier = kIdentifier,
            .shared_prefixes = {world(), world() / "usr", world() / "usr/local", world() / "opt",
                                home(), home() / ".local"},
            .test_only_ca_file = certificates.ca_file};
  }

  UpdateOffer offer(const std::vector<TarMember>& members) {
    const fs::path archive = folder("archives") / ("update-" + std::to_string(++archives_));
    test_support::write_tar_gz(archive, members);
    server.set_archive(read_bytes(archive));
    return {.version = "0.4.0",
            .url = server.url() + "/archive.tar.gz",
            .signature = key.sign(archive, "timestamp:1")};
  }

  testing::TempDir root;
  test_support::MinisignTestKey key{folder("keys"), "release"};
  test_support::TestCertificates certificates =
      test_support::make_test_certificates(folder("certs"));
  test_support::FakeUpdateServer server{certificates};
  int archives_ = 0;
};

TEST_F(UpdaterInstallTest, AProgramOutsideATreeOfItsOwnIsRefusedBeforeTheEndpointIsAsked) {
  struct Case {
    const char* name;
    std::function<fs::path()> arrange;  // answers the program's path
    const char* error_part;
  };
  const std::vector<Case> cases = {
      {"the root folder",
       [&] {
         make_tree(world());
         return world() / "bin/halvorine";
       },
       "shared with other programs"},
      {"/usr",
       [&] {
         make_tree(world() / "usr");
         return world() / "usr/bin/halvorine";
       },
       "shared with other programs"},
      {"/usr/local",
       [&] {
         make_tree(world() / "usr/local");
         return world() / "usr/local/bin/halvorine";
       },
       "shared with other programs"},
      {"/usr/local reached through ..",
       [&] {
         make_tree(world() / "usr/local");
         return world() / "usr/local/../local/bin/halvorine";
       },
       "shared with other programs"},
      {"/usr reached through a link",
       [&] {
         make_tree(world() / "usr");
         fs::create_directory_symlink(world() / "usr", world() / "apps");
         return world() / "apps/bin/halvorine";
       },
       "shared with other programs"},
      {"/opt",
       [&] {
         make_tree(world() / "opt");
         return world() / "opt/bin/halvorine";
       },
       "shared with other programs"},
      {"the home folder",
       [&] {
         make_tree(home());
         return home() / "bin/halvorine";
       },
       "shared with other programs"},
      {"~/.local",
       [&] {
         make_tree(home() / ".local");
         return home() / ".local/bin/halvorine";
       },
       "shared with other programs"},
      {"no marker",
       [&] {
         make_tree(world() / "opt/halvorine", "");
         return world() / "opt/halvorine/bin/halvorine";
       },
       "not inside an install tree of its own"},
      {"another program's marker",
       [&] {
         make_tree(world() / "opt/halvorine", "org.example.other\n");
         return world() / "opt/halvorine/bin/halvorine";
       },
       "not inside an install tree of its own"},
      {"marker with more than the identifier",
       [&] {
         make_tree(world() / "opt/halvorine", std::string(kIdentifier) + "\nmore\n");
         return world() / "opt/halvorine/bin/halvorine";
       },
       "not inside an install tree of its own"},
      {"marker that is a link",
       [&] {
         make_tree(world() / "opt/halvorine", "");
         write_bytes(world() / "marker", kIdentifier);
         fs::create_directories(world() / "opt/halvorine/share/halvorine");
         fs::create_symlink(world() / "marker", world() / "opt/halvorine" / kTreeMarkerPath);
         return world() / "opt/halvorine/bin/halvorine";
       },
       "not inside an install tree of its own"},
      {"a build folder",
       [&] {
         write_bytes(world() / "build/halvorine", "program");
         return world() / "build/halvorine";
       },
       "not inside an install tree of its own"},
  };
  server.set_manifest(500, "");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(world());
    fs::create_directories(world());
    const fs::path program = c.arrange();
    const auto before = test_support::snapshot_tree(root.path());

    const auto updater = make_updater(settings_for(program));
    ASSERT_FALSE(updater);
    EXPECT_NE(updater.error().find(c.error_part), std::string::npos) << updater.error();
    remove_update_leftovers(settings_for(program));

    EXPECT_EQ(test_support::snapshot_tree(root.path()), before);
    EXPECT_TRUE(server.paths().empty());
  }
}

TEST_F(UpdaterInstallTest, AMarkedTreeOfItsOwnIsUpdatedAndGetsTheUsualModes) {
  const fs::path tree = world() / "opt/halvorine";
  make_tree(tree, std::string("  ") + kIdentifier + " \n");
  // Members with and without a leading "./" are both at the tree's top.
  auto members = new_tree("./");
  members.push_back({Kind::symlink, "share/halvorine/top", "../..", 0777});
  members.push_back({Kind::symlink, "bin/notes", "../share/halvorine/top/share/notes.txt", 0777});
  members.push_back({Kind::file, "share/notes.txt", "new notes", 0644});
  const ScopedUmask umask(077);

  auto updater = make_updater(settings_for(tree / "bin/halvorine"));
  ASSERT_TRUE(updater) << updater.error();
  const auto installed = (*updater)->download_and_install(offer(members), {});
  ASSERT_TRUE(installed) << installed.error();

  EXPECT_EQ(read_bytes(tree / "bin/halvorine"), "new program");
  EXPECT_EQ(read_bytes(tree / "bin/notes"), "new notes");
  EXPECT_EQ(fs::status(tree).permissions(), fs::perms(0755));
  EXPECT_EQ(read_bytes(world() / "opt/.halvorine.update-previous/bin/halvorine"), "old program");
}

TEST_F(UpdaterInstallTest, AnUpdateThatIsNotItsTreeOrLeadsOutsideIsRefusedWithNothingChanged) {
  const fs::path tree = world() / "opt/halvorine";
  make_tree(tree);
  write_bytes(world() / "opt/other/keep.txt", "beside the tree");

  const auto with = [](std::vector<TarMember> members, std::vector<TarMember> more) {
    members.insert(members.end(), more.begin(), more.end());
    return members;
  };
  auto without_marker = new_tree();
  without_marker.pop_back();
  auto other_marker = new_tree();
  other_marker.back().data = "org.example.other\n";

  struct Case {
    const char* name;
    std::vector<TarMember> members;
    std::uint64_t limit;
    const char* error_part;
  };
  const std::vector<Case> cases = {
      {"no marker", without_marker, kUpdateDownloadLimit, "not an install tree of this program"},
      {"another program's marker", other_marker, kUpdateDownloadLimit,
       "not an install tree of this program"},
      {"one folder above the tree", new_tree("halvorine-0.4.0-Linux/"), kUpdateDownloadLimit,
       "holds no bin/halvorine"},
      {"a link out through a link before it",
       with(new_tree(),
            {{Kind::symlink, "share/up", "..", 0777}, {Kind::symlink, "share/esc", "up/..", 0777}}),
       kUpdateDownloadLimit, "links `share/esc` outside"},
      {"the same links the other way round",
       with(new_tree(),
            {{Kind::symlink, "share/esc", "up/..", 0777}, {Kind::symlink, "share/up", "..", 0777}}),
       kUpdateDownloadLimit, "links `share/esc` outside"},
      {"an absolute link", with(new_tree(), {{Kind::symlink, "share/etc", "/etc", 0777}}),
       kUpdateDownloadLimit, "outside the install tree"},
      {"a hard link through a link",
       with(new_tree(), {{Kind::symlink, "share/up", "..", 0777},
                         {Kind::symlink, "share/esc", "up/..", 0777},
                         {Kind::hardlink, "bin/copy", "share/esc/other/keep.txt", 0644}}),
       kUpdateDownloadLimit, "links `bin/copy` outside"},
      {"a link loop",
       with(new_tree(),
            {{Kind::symlink, "share/a", "b", 0777}, {Kind::symlink, "share/b", "a", 0777}}),
       kUpdateDownloadLimit, "outside the install tree"},
      {"a download over the limit", new_tree(), 100, "larger than 100 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = test_support::snapshot_tree(world());
    auto settings = settings_for(tree / "bin/halvorine");
    settings.download_limit = c.limit;
    auto updater = make_updater(settings);
    ASSERT_TRUE(updater) << updater.error();

    const auto installed = (*updater)->download_and_install(offer(c.members), {});
    ASSERT_FALSE(installed);
    EXPECT_NE(installed.error().find(c.error_part), std::string::npos) << installed.error();
    EXPECT_EQ(test_support::snapshot_tree(world()), before);
  }
}

TEST_F(UpdaterInstallTest, ADownloadWithoutALengthIsStoppedAtTheLimitWhileItArrives) {
  const fs::path tree = world() / "opt/halvorine";
  make_tree(tree);
  auto settings = settings_for(tree / "bin/halvorine");
  settings.download_limit = 10000;
  auto updater = make_updater(settings);
  ASSERT_TRUE(updater) << updater.error();
  UpdateOffer update = offer(new_tree());
  server.set_archive(std::string(200000, 'x'), false);
  std::uint64_t received = 0;
  const auto installed = (*updater)->download_and_install(
      update, [&](std::uint64_t length, std::optional<std::uint64_t>) { received += length; });
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(),
            "the download is larger than 10000 bytes, more than any release; it was stopped");
  EXPECT_LE(received, 10000u);
  EXPECT_FALSE(fs::exists(world() / "opt/.halvorine.update-download"));
}

TEST(InstalledProgramTest, AProgramReplacedWhileItRanIsTheOneNowAtItsPath) {
  testing::TempDir root;
  fs::create_directories(root / "bin");
  std::ofstream(root / "bin" / "halvorine") << "new";
  const fs::path replaced = (root / "bin").string() + "/halvorine (deleted)";
  const fs::path removed = (root / "bin").string() + "/gone (deleted)";
  const struct {
    fs::path running;
    fs::path expected;
  } cases[] = {
      {root / "bin" / "halvorine", root / "bin" / "halvorine"},
      {replaced, root / "bin" / "halvorine"},
      // Nothing stands at the path any more: the name stays as the kernel gave it.
      {removed, removed},
  };
  for (const auto& [running, expected] : cases) {
    EXPECT_EQ(installed_program(running), expected) << running;
  }
}

}  // namespace
}  // namespace halvorine::platform

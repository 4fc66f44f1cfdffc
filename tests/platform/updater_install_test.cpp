// The updater replaces only a tree of its own: a program in a shared folder, in a folder without a
// valid install list, or in one that holds more or less than its list is refused before the
// endpoint is asked and again just before the swap; an update that is not such a tree, or that
// leads outside itself, is refused with nothing changed anywhere.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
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

// A file that cannot be opened gives an empty string instead of an exception, so a missing file
// shows up as a failed comparison.
std::string read_bytes(const fs::path& file) {
  std::ifstream input(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(input), {});
}

void write_bytes(const fs::path& file, const std::string& content) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << content;
}

// The marker's text: the identifier, then the listed paths.
std::string install_list(const std::vector<std::string>& paths,
                         const std::string& identifier = kIdentifier) {
  // Each line ends in a newline, the last one too. For kOldFiles the text is the identifier,
  // "bin/halvorine" and "share/notes.txt", each on its own line.
  std::string text = identifier + "\n";
  for (const auto& path : paths) {
    text += path + "\n";
  }
  return text;
}

// These are exactly the files make_tree writes besides the marker, which does not list itself. A
// file added in one place must be added in the other, or the default tree counts as incomplete or
// as holding foreign files.
const std::vector<std::string> kOldFiles = {"bin/halvorine", "share/notes.txt"};

// A tree at `tree` holding the program, a note and, unless `marker` is empty, the marker.
void make_tree(const fs::path& tree, const std::string& marker = install_list(kOldFiles)) {
  write_bytes(tree / "bin" / "halvorine", "old program");
  write_bytes(tree / "share" / "notes.txt", "old notes");
  if (!marker.empty()) {
    write_bytes(tree / kTreeMarkerPath, marker);
  }
}

// `members` with the marker listing every file and link among them, as the install rules write it.
std::vector<TarMember> listed(std::vector<TarMember> members) {
  std::vector<std::string> paths;
  for (const auto& member : members) {
    // A leading "./" is dropped, so "./bin/halvorine" is listed as "bin/halvorine". Any other
    // prefix stays in the listed path.
    std::string path = member.path.starts_with("./") ? member.path.substr(2) : member.path;
    if (member.kind != Kind::directory && path != kTreeMarkerPath) {
      paths.push_back(path);
    }
  }
  std::ranges::sort(paths);
  for (auto& member : members) {
    // Matching the end of the path finds the marker under a prefix too. Its data is replaced
    // whatever it held, so a list can be made again after members were added.
    if (member.path.ends_with(kTreeMarkerPath)) {
      member.data = install_list(paths);
    }
  }
  return members;
}

// The marker has to stay the last member: tests remove it with pop_back or change it through
// back(). The tree has no share/notes.txt, so it differs from the old one in its set of files as
// well as in its program.
std::vector<TarMember> new_tree(const std::string& prefix = "") {
  return listed({{Kind::directory, prefix + "bin", "", 0755},
                 {Kind::file, prefix + "bin/halvorine", "new program", 0755},
                 {Kind::directory, prefix + "share", "", 0755},
                 {Kind::directory, prefix + "share/halvorine", "", 0755},
                 {Kind::file, prefix + "share/halvorine/install-tree", "", 0644}});
}

// The umask belongs to the whole process, so the old one is put back when the scope ends, even
// when an assertion leaves the test early. Copying is barred because a second destructor would set
// the mask again.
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

  // The shared folders are compared as folders of their own, not as prefixes: world()/opt is
  // listed, yet a tree in world()/opt/halvorine may be updated. All of them lie inside the test's
  // folder, so no real system folder is touched.
  UpdaterSettings settings_for(const fs::path& program) const {
    return {.endpoint = server.url() + "/v1/updates/{{target}}/{{arch}}/{{current_version}}",
            .public_key = key.public_key_line(),
            .current_version = "0.3.3",
            .program = program,
            .identifier = kIdentifier,
            .shared_folders = {world(), world() / "usr", world() / "usr/local", world() / "opt",
                               world() / "home", home(), home() / ".local", home() / "data"},
            .test_only_ca_file = certificates.ca_file};
  }

  // Packs the members, puts the archive on the server and signs that same file, so the signature
  // fits the bytes served. Archives are numbered from 1 and kept outside world(), which leaves
  // snapshots of world() unaffected. A test that wants the server to answer otherwise must set
  // that after this call.
  UpdateOffer offer(const std::vector<TarMember>& members) {
    const fs::path archive = folder("archives") / ("update-" + std::to_string(++archives_));
    test_support::write_tar_gz(archive, members);
    server.set_archive(read_bytes(archive));
    return {.version = "0.4.0",
            .url = server.url() + "/archive.tar.gz",
            .signature = key.sign(archive, "timestamp:1")};
  }

  // The root comes first because the initialisers of the key and the certificates create their
  // folders below it through folder().
  testing::TempDir root;
  test_support::MinisignTestKey key{folder("keys"), "release"};
  test_support::TestCertificates certificates =
      test_support::make_test_certificates(folder("certs"));
  test_support::FakeUpdateServer server{certificates};
  int archives_ = 0;
};

TEST_F(UpdaterInstallTest, AProgramOutsideATreeOfItsOwnIsRefusedBeforeTheEndpointIsAsked) {
  const fs::path opt_tree = world() / "opt/halvorine";
  const fs::path opt_program = opt_tree / "bin/halvorine";
  // A tree in /opt/halvorine whose marker is `marker`.
  const auto opt_with = [&](const std::string& marker) {
    // The marker is copied into the inner function because the argument is often a temporary that
    // is gone by the time the case is arranged. The tree's paths outlive all the cases and are
    // held by reference.
    return [&, marker] {
      make_tree(opt_tree, marker);
      return opt_program;
    };
  };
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
      {"/usr/local reached through ..",
       [&] {
         make_tree(world() / "usr/local");
         // As text, usr/local/../local is not in the list of shared folders. It is recognised only
         // once the path has been resolved to usr/local.
         return world() / "usr/local/../local/bin/halvorine";
       },
       "shared with other programs"},
      {"/usr reached through a link",
       [&] {
         make_tree(world() / "usr");
         // The list names world()/usr but not world()/apps, so this case is refused only if the
         // link is followed before the comparison.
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
      {"/home",
       [&] {
         make_tree(world() / "home");
         return world() / "home/bin/halvorine";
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
      {"the data folder",
       [&] {
         make_tree(home() / "data");
         return home() / "data/bin/halvorine";
       },
       "shared with other programs"},
      {"no marker", opt_with(""), "holds no share/halvorine/install-tree"},
      {"another program's marker", opt_with(install_list(kOldFiles, "org.example.other")),
       "holds no share/halvorine/install-tree"},
      {"the identifier with spaces", opt_with("  " + install_list(kOldFiles, kIdentifier) + " "),
       "holds no share/halvorine/install-tree"},
      {"a list naming ..", opt_with(install_list({"bin/halvorine", "../other/keep.txt"})),
       "not a clean path"},
      {"a list naming an absolute path", opt_with(install_list({"/etc/passwd", "bin/halvorine"})),
       "not a clean path"},
      {"a list with an empty line",
       opt_with(install_list({"bin/halvorine", "", "share/notes.txt"})), "not a clean path"},
      {"a list naming ./", opt_with(install_list({"./bin/halvorine", "share/notes.txt"})),
       "not a clean path"},
      {"a list naming a path twice",
       opt_with(install_list({"bin/halvorine", "bin/halvorine", "share/notes.txt"})), "twice"},
      {"a marker larger than any list",
       opt_with(install_list(kOldFiles) + std::string(kInstallListLimit, '#')), "too large"},
      {"a marker that is a link to a real marker",
       [&] {
         make_tree(world() / "real");
         make_tree(opt_tree, "");
         fs::create_directories(opt_tree / "share/halvorine");
         // The link's target is a valid marker with the right identifier and paths, and the tree
         // holds all the files it lists. The link itself is thus the only ground for refusal.
         fs::create_symlink(world() / "real" / kTreeMarkerPath, opt_tree / kTreeMarkerPath);
         return opt_program;
       },
       "symbolic link"},
      {"a marker folder that is a link",
       [&] {
         make_tree(world() / "real");
         make_tree(opt_tree, "");
         // Here the marker at the end of the path is a regular file and only the folder above it
         // is a link, so looking at the last part of the path alone would miss it.
         fs::create_directory_symlink(world() / "real/share/halvorine",
                                      opt_tree / "share/halvorine");
         return opt_program;
       },
       "symbolic link"},
      {"another program's file in the tree",
       [&] {
         make_tree(opt_tree);
         write_bytes(opt_tree / "bin/other-tool", "another program");
         return opt_program;
       },
       "holds files that Halvorine did not install: bin/other-tool"},
      {"a crowded tree",
       [&] {
         make_tree(opt_tree);
         // These are six unlisted entries at the top of share, of which the message names five and
         // counts the sixth as "1 more". The folder c holds no listed file, so it is reported once
         // as share/c/ instead of by its content.
         for (const char* name : {"a.txt", "b.txt", "c/d.txt", "e.txt", "f.txt", "g.txt"}) {
           write_bytes(opt_tree / "share" / name, "someone else's");
         }
         return opt_program;
       },
       "did not install: share/a.txt, share/b.txt, share/c/, share/e.txt, share/f.txt and 1 more"},
      {"a listed file missing",
       [&] {
         make_tree(opt_tree);
         fs::remove(opt_tree / "share/notes.txt");
         return opt_program;
       },
       "share/notes.txt is missing"},
      {"a build folder",
       [&] {
         // The program's parent folder is build, not bin, so there is no tree around it whose
         // marker could be looked up.
         write_bytes(world() / "build/halvorine", "program");
         return world() / "build/halvorine";
       },
       "not inside an install tree of its own"},
  };
  // A request to the endpoint would be recorded in server.paths(), which is expected to stay
  // empty. The refusal must come from the program's place alone.
  server.set_manifest(500, "");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(world());
    fs::create_directories(world());
    const fs::path program = c.arrange();
    // What an earlier update may have left beside the tree stays too.
    write_bytes(program.parent_path().parent_path().parent_path() / ".halvorine.update-previous/x",
                "kept");
    // The snapshot covers the whole root because the leftover can lie outside world(). For
    // world()/bin/halvorine, three parents up is root itself, while for
    // opt/halvorine/bin/halvorine it is opt.
    const auto before = test_support::snapshot_tree(root.path());

    const auto updater = make_updater(settings_for(program));
    ASSERT_FALSE(updater);
    EXPECT_NE(updater.error().find(c.error_part), std::string::npos) << updater.error();

    EXPECT_EQ(test_support::snapshot_tree(root.path()), before);
    EXPECT_TRUE(server.paths().empty());
  }
}

TEST_F(UpdaterInstallTest, AMarkedTreeOfItsOwnIsUpdatedAndGetsTheUsualModes) {
  const fs::path tree = world() / "opt/halvorine";
  make_tree(tree);
  // Members with and without a leading "./" are both at the tree's top.
  auto members = new_tree("./");
  // From share/halvorine, "../.." is the top of the tree, so bin/notes leads through this link
  // back to share/notes.txt. Links that chain but stay inside the tree must be accepted.
  members.push_back({Kind::symlink, "share/halvorine/top", "../..", 0777});
  members.push_back({Kind::symlink, "bin/notes", "../share/halvorine/top/share/notes.txt", 0777});
  members.push_back({Kind::file, "share/notes.txt", "new notes", 0644});
  // With this mask, a folder created as 0755 would end up as 0700 and other users could not run
  // the program. The check for 0755 below shows that the installer sets the mode itself.
  const ScopedUmask umask(077);

  auto updater = make_updater(settings_for(tree / "bin/halvorine"));
  ASSERT_TRUE(updater) << updater.error();
  // The list is made again here because the marker from new_tree does not name the two links and
  // the note added since.
  const auto installed = (*updater)->download_and_install(offer(listed(members)), {});
  ASSERT_TRUE(installed) << installed.error();

  EXPECT_EQ(read_bytes(tree / "bin/halvorine"), "new program");
  EXPECT_EQ(read_bytes(tree / "bin/notes"), "new notes");
  EXPECT_EQ(fs::status(tree).permissions(), fs::perms(0755));
  // A successful swap keeps the old tree beside the new one under the update-previous name, while
  // the staging folder must be gone.
  EXPECT_EQ(read_bytes(world() / "opt/.halvorine.update-previous/bin/halvorine"), "old program");
  EXPECT_FALSE(fs::exists(world() / "opt/.halvorine.update-staging"));
}

TEST_F(UpdaterInstallTest, AnUpdateThatIsNotItsTreeOrLeadsOutsideIsRefusedWithNothingChanged) {
  const fs::path tree = world() / "opt/halvorine";
  make_tree(tree);
  // The hard link case aims at this file. In it share/up is the top of the tree, so share/esc,
  // being "up/..", is the folder that holds the tree, and other/keep.txt below that really exists.
  write_bytes(world() / "opt/other/keep.txt", "beside the tree");

  // The extra members are added without renewing the marker, so none of them is listed. The link
  // cases still expect the message about links, which means that links are judged before the list
  // is compared.
  const auto with = [](std::vector<TarMember> members, std::vector<TarMember> more) {
    members.insert(members.end(), more.begin(), more.end());
    return members;
  };
  auto without_marker = new_tree();
  without_marker.pop_back();
  auto other_marker = new_tree();
  other_marker.back().data = install_list({"bin/halvorine"}, "org.example.other");

  struct Case {
    const char* name;
    std::vector<TarMember> members;
    std::uint64_t limit;
    const char* error_part;
  };
  // Collapsing "up/.." as text would give share, which is inside the tree, so the links have to be
  // followed to see where share/esc leads. The pair is tried in both orders because a check made
  // while unpacking could miss a link whose target arrives later.
  const std::vector<Case> cases = {
      {"no marker", without_marker, kUpdateDownloadLimit, "not an install tree of this program"},
      {"another program's marker", other_marker, kUpdateDownloadLimit,
       "not an install tree of this program"},
      {"a file its list does not name",
       with(new_tree(), {{Kind::file, "share/unlisted.txt", "x", 0644}}), kUpdateDownloadLimit,
       "did not install: share/unlisted.txt"},
      {"a listed file it does not hold",
       [&] {
         // The list is made while share/gone.txt is still among the members. The file is then
         // taken out, so the marker names something the archive lacks.
         auto members = listed(with(new_tree(), {{Kind::file, "share/gone.txt", "x", 0644}}));
         std::erase_if(members, [](const TarMember& m) { return m.path == "share/gone.txt"; });
         return members;
       }(),
       kUpdateDownloadLimit, "share/gone.txt is missing"},
      {"a marker that is a link",
       [] {
         auto members = new_tree();
         // From share/halvorine, "../list" is share/list, which holds a valid list of the tree's
         // files, itself included. Only the fact that the marker is a link is left to object to.
         members.back() = {Kind::symlink, "share/halvorine/install-tree", "../list", 0777};
         members.push_back(
             {Kind::file, "share/list", install_list({"bin/halvorine", "share/list"}), 0644});
         return members;
       }(),
       kUpdateDownloadLimit, "symbolic link"},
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
    // The tree is not rebuilt between cases. Each case relies on the one before having changed
    // nothing, as its final comparison checks.
    const auto before = test_support::snapshot_tree(world());
    auto settings = settings_for(tree / "bin/halvorine");
    settings.download_limit = c.limit;
    auto updater = make_updater(settings);
    // The installed tree is in order in every case, so making the updater must succeed and the
    // refusal has to come from the update.
    ASSERT_TRUE(updater) << updater.error();

    const auto installed = (*updater)->download_and_install(offer(c.members), {});
    ASSERT_FALSE(installed);
    EXPECT_NE(installed.error().find(c.error_part), std::string::npos) << installed.error();
    EXPECT_EQ(test_support::snapshot_tree(world()), before);
  }
}

TEST_F(UpdaterInstallTest, ATreeChangedAfterTheFirstCheckIsNotReplaced) {
  const fs::path tree = world() / "opt/halvorine";
  struct Case {
    const char* name;
    std::function<void()> change;
    const char* error_part;
  };
  const std::vector<Case> cases = {
      {"moved aside and a new folder made in its place",
       [&] {
         fs::rename(tree, world() / "opt/halvorine-moved");
         write_bytes(tree / "photo.jpg", "a photo");
       },
       "no longer the install tree the update started from"},
      {"replaced by a copy of itself",
       [&] {
         fs::rename(tree, world() / "opt/halvorine-moved");
         // The copy has the same files and the same marker, so a check of the content would accept
         // it. It is refused because it is a different folder from the one found when the updater
         // was made.
         fs::copy(world() / "opt/halvorine-moved", tree, fs::copy_options::recursive);
       },
       "no longer the install tree the update started from"},
      {"another program's file added",
       [&] { write_bytes(tree / "bin/other-tool", "another program"); },
       "did not install: bin/other-tool"},
      {"the marker replaced by a link",
       [&] {
         // The file outside the tree holds the same text as the marker it replaces, so a check
         // that followed the link would find nothing wrong.
         write_bytes(world() / "list", install_list(kOldFiles));
         fs::remove(tree / kTreeMarkerPath);
         fs::create_symlink(world() / "list", tree / kTreeMarkerPath);
       },
       "symbolic link"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(world());
    make_tree(tree);
    auto updater = make_updater(settings_for(tree / "bin/halvorine"));
    ASSERT_TRUE(updater) << updater.error();
    // The change falls between the first check, made by make_updater, and the second one during
    // the install. The snapshot comes after it, so the comparison shows that the changed tree is
    // left as the user made it.
    c.change();
    const auto before = test_support::snapshot_tree(world());

    const auto installed = (*updater)->download_and_install(offer(new_tree()), {});
    ASSERT_FALSE(installed);
    EXPECT_NE(installed.error().find(c.error_part), std::string::npos) << installed.error();
    EXPECT_EQ(test_support::snapshot_tree(world()), before);
  }
}

TEST_F(UpdaterInstallTest, WhatAnUpdateLeftBesideTheTreeIsRemovedOnlyWhileTheTreeIsComplete) {
  const fs::path tree = world() / "opt/halvorine";
  const std::vector<fs::path> leftovers = {
      world() / "opt/.halvorine.update-download",
      world() / "opt/.halvorine.update-staging/bin/halvorine",
      world() / "opt/.halvorine.update-previous/bin/halvorine"};
  struct Case {
    const char* name;
    std::function<void()> arrange;
    bool removed;
  };
  // An extra file does not stop the cleanup, although make_updater refuses such a tree. A missing
  // listed file or marker does, since the previous or staged copy may then be the only complete
  // one left.
  const std::vector<Case> cases = {
      {"a complete tree", [] {}, true},
      {"a complete tree with a file of the user's",
       [&] { write_bytes(tree / "share/mine.txt", "kept"); }, true},
      {"a listed file missing", [&] { fs::remove(tree / "share/notes.txt"); }, false},
      {"no marker", [&] { fs::remove(tree / kTreeMarkerPath); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(world());
    make_tree(tree);
    for (const auto& leftover : leftovers) {
      write_bytes(leftover, "left over");
    }
    c.arrange();

    remove_update_leftovers(settings_for(tree / "bin/halvorine"));
    for (const auto& leftover : leftovers) {
      // The leftovers must all go or all stay. For staging and previous, the file inside stands
      // for the whole folder.
      EXPECT_EQ(fs::exists(leftover), !c.removed) << leftover;
    }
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
  // The offer has already put its own small archive on the server, so this larger one must be set
  // afterwards. Without an announced length its size is unknown at the start, and only counting
  // the bytes as they arrive can stop it.
  server.set_archive(std::string(200000, 'x'), false);
  std::uint64_t received = 0;
  const auto installed = (*updater)->download_and_install(
      update, [&](std::uint64_t length, std::optional<std::uint64_t>) { received += length; });
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(),
            "the download is larger than 10000 bytes, more than any release; it was stopped");
  // The chunk that would pass the limit is not reported, so the sum of the reported lengths stays
  // at or below 10000 even though the download was cut off midway.
  EXPECT_LE(received, 10000u);
  EXPECT_FALSE(fs::exists(world() / "opt/.halvorine.update-download"));
}

TEST_F(UpdaterInstallTest, AnArchiveAnsweredWithAnEndlessErrorFailsAfterAShortRead) {
  const fs::path tree = world() / "opt/halvorine";
  make_tree(tree);
  auto updater = make_updater(settings_for(tree / "bin/halvorine"));
  ASSERT_TRUE(updater) << updater.error();
  const UpdateOffer update = offer(new_tree());
  const auto before = test_support::snapshot_tree(world());
  // Set after the offer, whose archive would otherwise be the answer. The error body could run to
  // 256 MiB, and the bound of 16 MiB below is a sixteenth of that.
  server.set_endless_error(500, std::size_t{256} << 20);

  const auto installed = (*updater)->download_and_install(update, {});
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(), "the download was answered with status 500");
  // What the client read, plus what the connection's buffers took in.
  EXPECT_LT(server.error_bytes_sent(), std::uint64_t{16} << 20);
  EXPECT_EQ(test_support::snapshot_tree(world()), before);
}

TEST(InstalledProgramTest, AProgramReplacedWhileItRanIsTheOneNowAtItsPath) {
  testing::TempDir root;
  fs::create_directories(root / "bin");
  std::ofstream(root / "bin" / "halvorine") << "new";
  // Linux adds " (deleted)" to the path of a running program whose file was unlinked, as happens
  // when an update replaces it. The suffix is dropped here because bin/halvorine exists again,
  // while no file named gone was ever made.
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

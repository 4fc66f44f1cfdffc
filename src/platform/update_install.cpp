/*
 * Replaces the install tree of the running program with a staged one in a single exchange, and can
 * exchange it back. install_paths_for() derives the tree, its identity and the working paths
 * beside it from the program's path; swap_in_staged_tree() checks both trees, exchanges them and
 * keeps the old one at `previous`, where roll_back() expects it. The device and inode recorded at
 * the start tie later checks to the same folder rather than to whatever has its path by then.
 * own_arguments() and exec_program() serve to start a program in place of this process.
 */
#include "platform/update_install.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

#include "common/os_error.h"

namespace halvorine::platform {
namespace fs = std::filesystem;

namespace {

// For the tree /opt/app and ".update-staging" this gives ".app.update-staging". A sibling of the
// tree normally shares its file system, which a rename needs.
std::string beside(const fs::path& tree, std::string_view suffix) {
  return "." + tree.filename().string() + std::string(suffix);
}

// Without `follow_links`, a symbolic link is not a folder and gives nothing. With it, the folder
// behind the link is identified, which lets check_owned() recognise a shared folder under another
// path.
std::optional<FolderIdentity> identity_of(const fs::path& path, bool follow_links) {
  struct stat status {};
  const int result = follow_links ? ::stat(path.c_str(), &status) : ::lstat(path.c_str(), &status);
  if (result != 0 || !S_ISDIR(status.st_mode)) {
    return std::nullopt;
  }
  return FolderIdentity{.device = status.st_dev, .inode = status.st_ino};
}

// Both folders trade places in one step, so neither path is ever empty.
Status exchange_folders(const fs::path& first, const fs::path& second) {
  if (::renameat2(AT_FDCWD, first.c_str(), AT_FDCWD, second.c_str(), RENAME_EXCHANGE) == 0) {
    return {};
  }
  // Saved at once, because building a message may change errno.
  const int error = errno;
  if (error == EINVAL || error == ENOSYS || error == EOPNOTSUPP) {
    return fail("the file system of " + second.parent_path().string() +
                " cannot exchange two folders in one step, so the install tree cannot be replaced "
                "without a moment in which it is missing; nothing was changed");
  }
  return fail("cannot exchange " + first.string() + " and " + second.string() + ": " +
              os_error_text(error));
}

// The tree is not a shared folder and holds its marker, and, when `alone`, nothing but its list.
Status check_owned(const fs::path& tree, const FolderIdentity& identity,
                   const TreeOwnership& ownership, bool alone) {
  for (const auto& folder : ownership.shared_folders) {
    // A shared folder that does not exist gives no identity and so matches no tree.
    if (identity_of(folder, true) == identity) {
      // The shared folder is named only when it was reached by another path.
      const std::string also_known_as = folder == tree ? "" : " (" + folder.string() + ")";
      return fail("the running program is installed in " + tree.string() +
                  ", a folder shared with other programs" + also_known_as +
                  "; only an install tree of its own can be updated");
    }
  }
  auto list = read_install_list(tree, ownership.identifier);
  if (!list) {
    return fail(
        "the running program is not inside an install tree of its own, so it cannot "
        "update itself (" +
        list.error() + ")");
  }
  auto survey = survey_tree(tree, *list);
  if (!survey) {
    return fail(survey.error());
  }
  // Forgetting the foreign entries lets the cleanup of leftovers go on in a tree to which files
  // were added; the rest of the survey is still checked.
  if (!alone) {
    survey->foreign.clear();
  }
  if (auto whole = check_survey(tree, *survey); !whole) {
    return fail("the install tree cannot be updated: " + whole.error() +
                "; an update replaces the whole tree, so only a tree that holds exactly what "
                "Halvorine installed is updated");
  }
  return {};
}

// The tree that holds `program`, its identity, and the paths beside it; nothing checked yet.
Result<InstallPaths> locate_tree(const fs::path& program) {
  std::error_code error;
  // Resolving links leads from a link in some other folder to the tree that really holds the
  // program.
  const fs::path real_program = fs::weakly_canonical(program, error);
  if (error) {
    return fail("cannot find where the running program " + program.string() +
                " lives: " + os_error_text(error));
  }
  const fs::path bin = real_program.parent_path();
  // The program must be at <tree>/bin/<name>, with the tree below the root: /opt/app/bin/x gives
  // /opt/app, while /bin/x is refused because its tree would be "/".
  if (bin.filename() != "bin" || !bin.has_parent_path() ||
      bin.parent_path() == bin.parent_path().root_path()) {
    return fail("the running program " + real_program.string() +
                " is not inside an install tree of its own, so it cannot update itself");
  }
  const fs::path tree = bin.parent_path();
  const auto identity = identity_of(tree, false);
  if (!identity) {
    return fail("cannot look at the install tree " + tree.string());
  }
  const fs::path parent = tree.parent_path();
  return InstallPaths{.program = real_program,
                      .tree = tree,
                      .download = parent / beside(tree, ".update-download"),
                      .staging = parent / beside(tree, ".update-staging"),
                      .previous = parent / beside(tree, ".update-previous"),
                      .tree_identity = *identity};
}

}  // namespace

std::optional<FolderIdentity> folder_identity(const fs::path& path) {
  return identity_of(path, false);
}

// These can look like a tree because programs lie in a "bin" below them: a program in /usr/bin or
// ~/.local/bin would make /usr or ~/.local the tree to replace. check_owned() compares them by
// identity, so other spellings are caught too.
std::vector<fs::path> shared_folders(const std::optional<fs::path>& home,
                                     const std::optional<fs::path>& data_home) {
  std::vector<fs::path> folders = {"/", "/usr", "/usr/local", "/opt", "/home"};
  if (home && !home->empty()) {
    folders.push_back(*home);
    folders.push_back(*home / ".local");
  }
  if (data_home && !data_home->empty()) {
    folders.push_back(*data_home);
  }
  return folders;
}

std::optional<fs::path> home_folder() {
  // An empty HOME counts as unset, and the user database is asked instead.
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    return fs::path(home);
  }
  if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr) {
    return fs::path(entry->pw_dir);
  }
  return std::nullopt;
}

std::optional<fs::path> data_home_folder(const std::optional<fs::path>& home) {
  // Only an absolute value counts, as the XDG base directory specification asks; a relative one
  // would change with the current directory.
  if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && *data == '/') {
    return fs::path(data);
  }
  if (home && !home->empty()) {
    return *home / ".local" / "share";
  }
  return std::nullopt;
}

Result<InstallPaths> install_paths_for(const fs::path& program, const TreeOwnership& ownership) {
  auto paths = locate_tree(program);
  if (!paths) {
    return paths;
  }
  if (auto owned = check_owned(paths->tree, paths->tree_identity, ownership, true); !owned) {
    return fail(owned.error());
  }
  return paths;
}

Status check_tree_still_owned(const InstallPaths& paths, const TreeOwnership& ownership) {
  // Also holds when the folder is gone, since an empty result never equals an identity.
  if (identity_of(paths.tree, false) != paths.tree_identity) {
    return fail("the folder at " + paths.tree.string() +
                " is no longer the install tree the update started from (it was moved or "
                "replaced meanwhile); nothing was changed");
  }
  return check_owned(paths.tree, paths.tree_identity, ownership, true);
}

// Removes nothing unless the tree passes the ownership check, because the leftover paths are
// derived from the tree's name alone. Failures are not reported.
void remove_leftovers_beside(const fs::path& program, const TreeOwnership& ownership) {
  const auto paths = locate_tree(program);
  if (paths && check_owned(paths->tree, paths->tree_identity, ownership, false)) {
    remove_leftovers(*paths);
  }
}

void remove_leftovers(const InstallPaths& paths) {
  std::error_code ignored;
  for (const auto* path : {&paths.download, &paths.staging, &paths.previous}) {
    fs::remove_all(*path, ignored);
  }
}

// Success leaves the new tree in place and the old one at `previous`. When a step after the
// exchange fails, a second exchange is tried to bring the old tree back, and its own result is
// dropped.
Status swap_in_staged_tree(const InstallPaths& paths, const TreeOwnership& ownership) {
  const fs::path new_program = paths.staging / "bin" / paths.program.filename();
  std::error_code error;
  // The status is that of the entry itself, so a symbolic link in place of the program is refused.
  if (!fs::is_regular_file(fs::symlink_status(new_program, error))) {
    return fail("the update holds no bin/" + paths.program.filename().string());
  }
  if (auto whole = check_tree_holds_only_its_list(paths.staging, ownership.identifier); !whole) {
    return fail("the update is not an install tree of this program (" + whole.error() + ")");
  }
  // Comes last before the exchange, to keep short the time in which the tree could change
  // unnoticed.
  if (auto owned = check_tree_still_owned(paths, ownership); !owned) {
    return owned;
  }
  // From here on `staging` is the path of the old tree, which is why the identity is compared
  // there next.
  if (auto exchanged = exchange_folders(paths.staging, paths.tree); !exchanged) {
    return exchanged;
  }
  // Whatever was at the tree's path in the instant of the exchange must be the tree checked.
  if (identity_of(paths.staging, false) != paths.tree_identity) {
    (void)exchange_folders(paths.staging, paths.tree);
    return fail("the folder at " + paths.tree.string() +
                " was replaced during the update; nothing was changed");
  }
  // Fails when something already exists at `previous` instead of replacing it, so leftovers have
  // to be removed before an update.
  if (::renameat2(AT_FDCWD, paths.staging.c_str(), AT_FDCWD, paths.previous.c_str(),
                  RENAME_NOREPLACE) != 0) {
    // Taken before exchanging back, which may change errno.
    const std::string reason = os_error_text(errno);
    (void)exchange_folders(paths.staging, paths.tree);
    return fail("cannot move the old install tree to " + paths.previous.string() + ": " + reason);
  }
  return {};
}

// Needs the old tree at `previous`, as swap_in_staged_tree() leaves it. After the exchange that
// path holds the newer tree, which is deleted; a failure to delete it does not undo or fail the
// roll back.
Status roll_back(const InstallPaths& paths) {
  if (auto exchanged = exchange_folders(paths.previous, paths.tree); !exchanged) {
    return exchanged;
  }
  std::error_code ignored;
  fs::remove_all(paths.previous, ignored);
  return {};
}

Result<std::vector<std::string>> own_arguments() {
  // Linux ends each argument here with a NUL byte, so "a", NUL, NUL gives "a" and an empty
  // argument.
  std::ifstream input("/proc/self/cmdline", std::ios::binary);
  const std::string content(std::istreambuf_iterator<char>(input), {});
  std::vector<std::string> arguments;
  std::size_t start = 0;
  while (start < content.size()) {
    const auto end = content.find('\0', start);
    // Without a closing NUL, `end` is npos and the length becomes huge; substr() cuts it at the
    // end of the text.
    arguments.push_back(content.substr(start, end - start));
    if (end == std::string::npos) {
      break;
    }
    start = end + 1;
  }
  if (arguments.empty()) {
    return fail("cannot read this program's arguments");
  }
  return arguments;
}

// Returns only on failure, because a successful execv replaces the process. That also discards
// unwritten stdio buffers, hence the flushing before it.
Status exec_program(const fs::path& program, const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (const auto& argument : arguments) {
    // The pointers borrow the strings of `arguments`, which stay alive through the call; execv
    // takes non-const pointers but does not change the text.
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  // Only the output streams: flushing every stream would wait for a reader blocked on stdin.
  std::fflush(stdout);
  std::fflush(stderr);
  ::execv(program.c_str(), argv.data());
  return fail("cannot start " + program.string() + ": " + os_error_text(errno));
}

}  // namespace halvorine::platform

#include "platform/update_install.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

#include "common/file_io.h"
#include "common/os_error.h"
#include "common/unicode.h"

namespace halvorine::platform {
namespace fs = std::filesystem;

namespace {

std::string beside(const fs::path& tree, std::string_view suffix) {
  return "." + tree.filename().string() + std::string(suffix);
}

Status rename_path(const fs::path& from, const fs::path& to) {
  std::error_code error;
  fs::rename(from, to, error);
  if (error) {
    return fail("cannot move " + from.string() + " to " + to.string() + ": " +
                os_error_text(error));
  }
  return {};
}

}  // namespace

std::vector<fs::path> shared_prefixes(const std::optional<fs::path>& home) {
  std::vector<fs::path> prefixes = {"/", "/usr", "/usr/local", "/opt"};
  if (home && !home->empty()) {
    prefixes.push_back(*home);
    prefixes.push_back(*home / ".local");
  }
  return prefixes;
}

std::optional<fs::path> home_folder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    return fs::path(home);
  }
  if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr) {
    return fs::path(entry->pw_dir);
  }
  return std::nullopt;
}

Status check_tree_marker(const fs::path& tree, std::string_view identifier) {
  const fs::path marker = tree / kTreeMarkerPath;
  const std::string missing = tree.string() + " holds no " + std::string(kTreeMarkerPath) +
                              " naming " + std::string(identifier);
  std::error_code error;
  const auto status = fs::symlink_status(marker, error);
  // Far more than an identifier: anything longer is not a marker.
  constexpr std::uintmax_t kMarkerLimit = 4096;
  if (error || !fs::is_regular_file(status) || fs::file_size(marker, error) > kMarkerLimit ||
      error) {
    return fail(missing);
  }
  const auto content = read_file(marker);
  if (!content || unicode::trim(*content) != identifier) {
    return fail(missing);
  }
  return {};
}

Result<InstallPaths> install_paths_for(const fs::path& program, const TreeOwnership& ownership) {
  std::error_code error;
  const fs::path real_program = fs::weakly_canonical(program, error);
  if (error) {
    return fail("cannot find where the running program " + program.string() +
                " lives: " + os_error_text(error));
  }
  const fs::path bin = real_program.parent_path();
  if (bin.filename() != "bin" || !bin.has_parent_path() ||
      bin.parent_path() == bin.parent_path().root_path()) {
    return fail("the running program " + real_program.string() +
                " is not inside an install tree of its own, so it cannot update itself");
  }
  const fs::path tree = bin.parent_path();
  for (const auto& prefix : ownership.shared_prefixes) {
    const fs::path real_prefix = fs::weakly_canonical(prefix, error);
    if (!error && real_prefix == tree) {
      return fail("the running program is installed in " + tree.string() +
                  ", a folder shared with other programs; only an install tree of its own can "
                  "be updated");
    }
  }
  if (auto owned = check_tree_marker(tree, ownership.identifier); !owned) {
    return fail("the running program " + real_program.string() +
                " is not inside an install tree of its own, so it cannot update itself (" +
                owned.error() + ")");
  }
  const fs::path parent = tree.parent_path();
  return InstallPaths{.program = real_program,
                      .tree = tree,
                      .download = parent / beside(tree, ".update-download"),
                      .staging = parent / beside(tree, ".update-staging"),
                      .previous = parent / beside(tree, ".update-previous")};
}

void remove_leftovers(const InstallPaths& paths) {
  std::error_code ignored;
  for (const auto* path : {&paths.download, &paths.staging, &paths.previous}) {
    fs::remove_all(*path, ignored);
  }
}

Status swap_in_staged_tree(const InstallPaths& paths, std::string_view identifier) {
  const fs::path new_program = paths.staging / "bin" / paths.program.filename();
  std::error_code error;
  if (!fs::is_regular_file(fs::symlink_status(new_program, error))) {
    return fail("the update holds no bin/" + paths.program.filename().string());
  }
  if (auto owned = check_tree_marker(paths.staging, identifier); !owned) {
    return fail("the update is not an install tree of this program: it holds no " +
                std::string(kTreeMarkerPath) + " naming " + std::string(identifier));
  }
  if (auto moved = rename_path(paths.tree, paths.previous); !moved) {
    return moved;
  }
  if (auto moved = rename_path(paths.staging, paths.tree); !moved) {
    (void)rename_path(paths.previous, paths.tree);
    return moved;
  }
  return {};
}

Status roll_back(const InstallPaths& paths) {
  std::error_code ignored;
  fs::remove_all(paths.staging, ignored);
  if (auto moved = rename_path(paths.tree, paths.staging); !moved) {
    return moved;
  }
  if (auto moved = rename_path(paths.previous, paths.tree); !moved) {
    (void)rename_path(paths.staging, paths.tree);
    return moved;
  }
  fs::remove_all(paths.staging, ignored);
  return {};
}

Result<std::vector<std::string>> own_arguments() {
  std::ifstream input("/proc/self/cmdline", std::ios::binary);
  const std::string content(std::istreambuf_iterator<char>(input), {});
  std::vector<std::string> arguments;
  std::size_t start = 0;
  while (start < content.size()) {
    const auto end = content.find('\0', start);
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

Status exec_program(const fs::path& program, const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (const auto& argument : arguments) {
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

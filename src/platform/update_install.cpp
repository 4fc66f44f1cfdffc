#include "platform/update_install.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <system_error>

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
    return fail("cannot move " + from.string() + " to " + to.string() + ": " + error.message());
  }
  return {};
}

}  // namespace

Result<InstallPaths> install_paths_for(const fs::path& program) {
  const fs::path bin = program.parent_path();
  if (bin.filename() != "bin" || !bin.has_parent_path() ||
      bin.parent_path() == bin.parent_path().root_path()) {
    return fail("the running program " + program.string() + " is not inside an install tree");
  }
  const fs::path tree = bin.parent_path();
  const fs::path parent = tree.parent_path();
  return InstallPaths{.program = program,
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

Status swap_in_staged_tree(const InstallPaths& paths) {
  const fs::path new_program = paths.staging / "bin" / paths.program.filename();
  std::error_code error;
  if (!fs::is_regular_file(fs::symlink_status(new_program, error))) {
    return fail("the update holds no bin/" + paths.program.filename().string());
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
  return fail("cannot start " + program.string() + ": " + std::system_category().message(errno));
}

}  // namespace halvorine::platform

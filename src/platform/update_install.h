#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "common/result.h"

namespace halvorine::platform {

// Where an update of the install tree that holds `program` (`<tree>/bin/<name>`) works: all
// beside the tree, in its parent folder, so that the swap is a rename.
struct InstallPaths {
  std::filesystem::path program;   // the running program
  std::filesystem::path tree;      // the install tree
  std::filesystem::path download;  // the downloaded archive
  std::filesystem::path staging;   // the new tree while it is unpacked
  std::filesystem::path previous;  // the old tree until the new program has started
};

// Fails when `program` is not in a `bin` folder of an install tree.
Result<InstallPaths> install_paths_for(const std::filesystem::path& program);

// Removes the download, staging and previous tree of an earlier run, if any.
void remove_leftovers(const InstallPaths& paths);

// Checks the unpacked tree holds the program, then swaps it in place of the install tree; the old
// tree moves to `previous`. A failed swap leaves the install tree as it was.
Status swap_in_staged_tree(const InstallPaths& paths);

// Puts the previous tree back in place of the new one.
Status roll_back(const InstallPaths& paths);

// This process's arguments, as it was started.
Result<std::vector<std::string>> own_arguments();

// Runs the installed program with `arguments` in place of this process. Returns only on failure.
Status exec_program(const std::filesystem::path& program,
                    const std::vector<std::string>& arguments);

}  // namespace halvorine::platform

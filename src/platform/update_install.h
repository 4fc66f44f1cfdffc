#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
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

// Inside an install tree, the file that says the tree belongs to the program: it holds the
// application identifier and a newline.
inline constexpr std::string_view kTreeMarkerPath = "share/halvorine/install-tree";

// What makes a folder the program's own install tree.
struct TreeOwnership {
  // The text of the tree's marker file (surrounding white space aside).
  std::string identifier;
  // Folders shared with other programs: never a tree, whatever they hold.
  std::vector<std::filesystem::path> shared_prefixes;
};

// "/", "/usr", "/usr/local", "/opt", and the home folder `home` with its ".local", if given.
std::vector<std::filesystem::path> shared_prefixes(
    const std::optional<std::filesystem::path>& home);

// The user's home folder ($HOME, else the password database).
std::optional<std::filesystem::path> home_folder();

// Fails unless `tree` carries the marker naming `identifier`.
Status check_tree_marker(const std::filesystem::path& tree, std::string_view identifier);

// The paths for `program` (`<tree>/bin/<name>`), after checking the tree, compared by its real
// path, is not a shared prefix and carries the marker. Fails otherwise, naming why.
Result<InstallPaths> install_paths_for(const std::filesystem::path& program,
                                       const TreeOwnership& ownership);

// Removes the download, staging and previous tree of an earlier run, if any.
void remove_leftovers(const InstallPaths& paths);

// Checks the unpacked tree holds the program and the marker, then swaps it in place of the install
// tree; the old tree moves to `previous`. A failed swap leaves the install tree as it was.
Status swap_in_staged_tree(const InstallPaths& paths, std::string_view identifier);

// Puts the previous tree back in place of the new one.
Status roll_back(const InstallPaths& paths);

// This process's arguments, as it was started.
Result<std::vector<std::string>> own_arguments();

// Runs the installed program with `arguments` in place of this process. Returns only on failure.
Status exec_program(const std::filesystem::path& program,
                    const std::vector<std::string>& arguments);

}  // namespace halvorine::platform

#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "platform/install_list.h"

namespace halvorine::platform {

// A folder as the file system knows it, whatever path reaches it (links, bind mounts).
struct FolderIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FolderIdentity&) const = default;
};

// The folder at `path` itself (a link there is not followed); none when no folder is there.
std::optional<FolderIdentity> folder_identity(const std::filesystem::path& path);

// Where an update of the install tree that holds `program` (`<tree>/bin/<name>`) works: all
// beside the tree, in its parent folder, so that the swap is one exchange of two folders.
struct InstallPaths {
  std::filesystem::path program;   // the running program
  std::filesystem::path tree;      // the install tree
  std::filesystem::path download;  // the downloaded archive
  std::filesystem::path staging;   // the new tree while it is unpacked
  std::filesystem::path previous;  // the old tree until the new program has started
  FolderIdentity tree_identity;    // the tree when it was checked first
};

// What makes a folder the program's own install tree.
struct TreeOwnership {
  // The first line of the tree's marker.
  std::string identifier;
  // Folders shared with other programs: never a tree, whatever they hold.
  std::vector<std::filesystem::path> shared_folders;
};

// "/", "/usr", "/usr/local", "/opt", "/home", and, when given, the home folder, its ".local" and
// the data folder.
std::vector<std::filesystem::path> shared_folders(
    const std::optional<std::filesystem::path>& home,
    const std::optional<std::filesystem::path>& data_home);

// The user's home folder ($HOME, else the password database).
std::optional<std::filesystem::path> home_folder();

// The user's data folder: $XDG_DATA_HOME when it is absolute, else <home>/.local/share.
std::optional<std::filesystem::path> data_home_folder(
    const std::optional<std::filesystem::path>& home);

// The paths for `program` (`<tree>/bin/<name>`), after checking that the tree is not one of the
// shared folders (by device and inode), carries the marker naming the identifier, and holds nothing
// but its list. Fails otherwise, naming why.
Result<InstallPaths> install_paths_for(const std::filesystem::path& program,
                                       const TreeOwnership& ownership);

// The checks of `install_paths_for` again, and that the tree is still the folder they were first
// made on.
Status check_tree_still_owned(const InstallPaths& paths, const TreeOwnership& ownership);

// Removes what an earlier update left beside the tree of `program` (download, staging folder,
// previous tree), but only while that tree is complete: a tree missing something may need them.
void remove_leftovers_beside(const std::filesystem::path& program, const TreeOwnership& ownership);

// Removes the download, staging and previous tree of an earlier run, if any.
void remove_leftovers(const InstallPaths& paths);

// Checks the unpacked tree holds the program and exactly its list, checks the install tree again,
// then exchanges the two in one step; the old tree moves on to `previous`. At no moment is the
// tree's path without a complete tree; a refused or failed swap leaves the install tree as it was.
Status swap_in_staged_tree(const InstallPaths& paths, const TreeOwnership& ownership);

// Puts the previous tree back in place of the new one, in one step.
Status roll_back(const InstallPaths& paths);

// This process's arguments, as it was started.
Result<std::vector<std::string>> own_arguments();

// Runs the installed program with `arguments` in place of this process. Returns only on failure.
Status exec_program(const std::filesystem::path& program,
                    const std::vector<std::string>& arguments);

}  // namespace halvorine::platform

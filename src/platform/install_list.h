#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace halvorine::platform {

// Inside an install tree, the file that says the tree belongs to the program and what in it does:
// the application identifier on its first line, then every other file and link the install put in
// the tree, one path relative to the tree a line. Folders are implied by the paths below them; the
// marker does not list itself.
inline constexpr std::string_view kTreeMarkerPath = "share/halvorine/install-tree";

// Far more than any install list; a larger marker is not one.
inline constexpr std::size_t kInstallListLimit = std::size_t{1} << 20;

// The listed paths of `tree`'s marker, as written. Fails unless the marker is a regular file
// reached without following a link, at most kInstallListLimit bytes, whose first line is exactly
// `identifier` and whose further lines are clean relative paths (no empty, ".", ".." or absolute
// ones), each listed once.
Result<std::vector<std::string>> read_install_list(const std::filesystem::path& tree,
                                                   std::string_view identifier);

// How a tree differs from its list, each sorted.
struct TreeSurvey {
  // Entries that are neither listed nor a folder leading to a listed one (a foreign folder counts
  // once, without what it holds).
  std::vector<std::string> foreign;
  // Listed entries that are not there as a file or a link.
  std::vector<std::string> missing;
};

// Walks `tree` without following links and compares it with `list`.
Result<TreeSurvey> survey_tree(const std::filesystem::path& tree,
                               const std::vector<std::string>& list);

// Fails, naming the first few paths, unless `tree` holds nothing but its list (`foreign`) and every
// entry of it (`missing`).
Status check_survey(const std::filesystem::path& tree, const TreeSurvey& survey);

// The marker naming `identifier` is valid and the tree holds exactly what it lists.
Status check_tree_holds_only_its_list(const std::filesystem::path& tree,
                                      std::string_view identifier);

}  // namespace halvorine::platform

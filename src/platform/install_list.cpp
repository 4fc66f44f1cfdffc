/*
 * Decides whether a folder holds just what its own marker file says was put there.
 * check_tree_holds_only_its_list runs three steps and stops at the first that fails: the marker is
 * read and parsed, the tree is walked into a TreeSurvey, and the survey becomes success or an
 * error text. The survey compares listed paths as plain strings with the paths found on disk, so
 * it relies on the parser having refused unclean ones.
 */
#include "platform/install_list.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <set>
#include <system_error>

#include "common/os_error.h"
#include "platform/process_descriptor.h"

namespace halvorine::platform {
namespace fs = std::filesystem;

namespace {

// A foreign or missing path named in an error text; the rest are counted.
constexpr std::size_t kPathsNamed = 5;

// Opens `relative` below the folder `tree`, following no link on the way: a marker reached
// through a link to a real marker elsewhere is not this tree's marker.
UniqueFd open_without_links(const fs::path& tree, const fs::path& relative, int& error) {
  // The tree's own path may be a link, since this open lacks O_NOFOLLOW; the rule starts with the
  // parts below it.
  UniqueFd folder(::open(tree.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) {
    error = errno;
    return {};
  }
  const fs::path parent = relative.parent_path();
  // Opens one part at a time, here `share` and then `halvorine`, because O_NOFOLLOW guards just
  // the last part of a path.
  for (const auto& part : parent) {
    UniqueFd next(
        ::openat(folder.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next) {
      error = errno;
      return {};
    }
    folder = std::move(next);
  }
  // Non-blocking, so that a pipe put at the marker's place cannot hold the open.
  UniqueFd file(::openat(folder.get(), relative.filename().c_str(),
                         O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!file) {
    error = errno;
  }
  return file;
}

Result<std::string> read_marker(const fs::path& tree, std::string_view identifier) {
  const fs::path marker = tree / kTreeMarkerPath;
  int error = 0;
  const UniqueFd file = open_without_links(tree, fs::path(kTreeMarkerPath), error);
  if (!file) {
    // On Linux a link in place of a folder gives ENOTDIR, as O_DIRECTORY is set too, while a link
    // in place of the marker itself gives ELOOP.
    if (error == ELOOP || error == ENOTDIR) {
      return fail(marker.string() +
                  " is reached through a symbolic link, so it is not the marker " +
                  "of this folder");
    }
    return fail(tree.string() + " holds no " + std::string(kTreeMarkerPath) + " naming " +
                std::string(identifier));
  }
  struct stat status {};
  if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return fail(marker.string() + " is not a regular file, so it is not the marker of this folder");
  }
  if (static_cast<std::uintmax_t>(status.st_size) > kInstallListLimit) {
    return fail(marker.string() + " is larger than " + std::to_string(kInstallListLimit) +
                " bytes, too large for an install list");
  }
  std::string content;
  char buffer[8192];
  while (true) {
    const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count < 0) {
      return fail("cannot read " + marker.string() + ": " + os_error_text(errno));
    }
    if (count == 0) {
      break;
    }
    content.append(buffer, static_cast<std::size_t>(count));
    // Checked again while reading, since the file can grow after fstat gave its size.
    if (content.size() > kInstallListLimit) {
      return fail(marker.string() + " is larger than " + std::to_string(kInstallListLimit) +
                  " bytes, too large for an install list");
    }
  }
  return content;
}

// A path relative to the tree, as the install rules write it: parts joined by single slashes,
// none of them empty, "." or "..", and no control characters.
bool is_clean_relative_path(std::string_view path) {
  if (path.empty() || path.front() == '/') {
    return false;
  }
  // Taken as unsigned char so that UTF-8 bytes from 0x80 up pass; as negative chars they would
  // fall below 0x20.
  if (std::ranges::any_of(path, [](unsigned char c) { return c < 0x20 || c == 0x7f; })) {
    return false;
  }
  std::size_t start = 0;
  // `<=` gives a trailing slash its empty last part: for `a/`, start becomes 2, equal to the size,
  // and the empty part is refused. For `a/b` it becomes 4, past the size of 3, and the loop ends.
  while (start <= path.size()) {
    const auto end = std::min(path.find('/', start), path.size());
    const auto part = path.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") {
      return false;
    }
    start = end + 1;
  }
  return true;
}

std::string named_paths(const std::vector<std::string>& paths) {
  std::string text;
  // Seven paths give the first five and then " and 2 more".
  for (std::size_t i = 0; i < paths.size() && i < kPathsNamed; ++i) {
    text += (i == 0 ? "" : ", ") + paths[i];
  }
  if (paths.size() > kPathsNamed) {
    text += " and " + std::to_string(paths.size() - kPathsNamed) + " more";
  }
  return text;
}

}  // namespace

Result<std::vector<std::string>> read_install_list(const fs::path& tree,
                                                   std::string_view identifier) {
  auto content = read_marker(tree, identifier);
  if (!content) {
    return fail(content.error());
  }
  const std::string marker = (tree / kTreeMarkerPath).string();
  std::vector<std::string> lines;
  std::size_t start = 0;
  // A final line end adds no line, as start then equals the size. A blank line after the first is
  // kept as an empty path, which the check below refuses.
  while (start < content->size()) {
    const auto end = content->find('\n', start);
    lines.push_back(content->substr(start, end - start));
    if (end == std::string::npos) {
      break;
    }
    start = end + 1;
  }
  if (lines.empty() || lines.front() != identifier) {
    return fail(tree.string() + " holds no " + std::string(kTreeMarkerPath) + " naming " +
                std::string(identifier));
  }
  std::vector<std::string> list(lines.begin() + 1, lines.end());
  // Holds views into the strings of `list`, so `list` must not change while this set is in use.
  std::set<std::string_view> seen;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::string& path = list[i];
    const std::string where = " (line " + std::to_string(i + 2) + ")";
    if (!is_clean_relative_path(path)) {
      return fail(marker + " lists `" + path + "`" + where +
                  ", which is not a clean path inside the tree");
    }
    if (path == kTreeMarkerPath) {
      return fail(marker + " lists itself" + where);
    }
    if (!seen.insert(path).second) {
      return fail(marker + " lists `" + path + "` twice");
    }
  }
  return list;
}

Result<TreeSurvey> survey_tree(const fs::path& tree, const std::vector<std::string>& list) {
  std::set<std::string> listed(list.begin(), list.end());
  listed.insert(std::string(kTreeMarkerPath));
  std::set<std::string> folders;
  // Collects the folders that may exist: `share/halvorine/install-tree` gives `share/halvorine`
  // and `share`. Entries must be relative, because the parent of `/` is `/` and the inner loop
  // would not reach an empty path.
  for (const auto& entry : listed) {
    for (fs::path folder = fs::path(entry).parent_path(); !folder.empty();
         folder = folder.parent_path()) {
      folders.insert(folder.string());
    }
  }

  TreeSurvey survey;
  std::set<std::string> present;
  std::error_code error;
  auto it = fs::recursive_directory_iterator(tree, error);
  for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    const std::string relative = it->path().lexically_relative(tree).string();
    // Looks at the entry itself, so a link to a folder counts as a link. Put in place of a listed
    // folder, it is foreign and the entries below it are missing.
    const auto status = it->symlink_status(error);
    if (error) {
      break;
    }
    // A folder standing where a listed file belongs is reported twice: as foreign here, and as
    // missing below because it is not put into `present`.
    if (fs::is_directory(status)) {
      if (!folders.contains(relative)) {
        survey.foreign.push_back(relative + "/");
        it.disable_recursion_pending();
      }
    } else if (listed.contains(relative)) {
      present.insert(relative);
    } else {
      survey.foreign.push_back(relative);
    }
  }
  if (error) {
    return fail("cannot look through " + tree.string() + ": " + os_error_text(error));
  }
  for (const auto& entry : listed) {
    if (!present.contains(entry)) {
      survey.missing.push_back(entry);
    }
  }
  // The walk comes in no fixed order; `missing` is already sorted because it was filled from a
  // set.
  std::ranges::sort(survey.foreign);
  return survey;
}

Status check_survey(const fs::path& tree, const TreeSurvey& survey) {
  if (!survey.foreign.empty()) {
    return fail(tree.string() +
                " holds files that Halvorine did not install: " + named_paths(survey.foreign));
  }
  if (!survey.missing.empty()) {
    return fail(tree.string() + " is not a complete install tree: " + named_paths(survey.missing) +
                (survey.missing.size() == 1 ? " is" : " are") + " missing");
  }
  return {};
}

Status check_tree_holds_only_its_list(const fs::path& tree, std::string_view identifier) {
  auto list = read_install_list(tree, identifier);
  if (!list) {
    return fail(list.error());
  }
  auto survey = survey_tree(tree, *list);
  if (!survey) {
    return fail(survey.error());
  }
  return check_survey(tree, *survey);
}

}  // namespace halvorine::platform

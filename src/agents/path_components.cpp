/*
 * Splits paths into views of their pieces by text alone, without asking the file system, and
 * compares paths through those pieces. The views point into the caller's text, which must outlive
 * them.
 */
#include "agents/path_components.h"

#include <algorithm>

namespace halvorine {

std::vector<std::string_view> path_components(std::string_view path) {
  std::vector<std::string_view> components;
  std::size_t position = 0;
  if (path.starts_with('/')) {
    components.push_back(path.substr(0, 1));
    position = 1;
  } else if (path == "." || path.starts_with("./")) {
    components.push_back(path.substr(0, 1));
    position = 1;
  }
  while (position < path.size()) {
    const std::size_t end = std::min(path.find('/', position), path.size());
    const std::string_view piece = path.substr(position, end - position);
    if (!piece.empty() && piece != ".") {
      components.push_back(piece);
    }
    // Steps past the separator, or past the size when none is left, which ends the loop: "/a//b/"
    // gives "/", "a", "b".
    position = end + 1;
  }
  return components;
}

bool same_path(std::string_view left, std::string_view right) {
  return path_components(left) == path_components(right);
}

bool path_within(std::string_view path, std::string_view root) {
  const auto inner = path_components(path);
  const auto outer = path_components(root);
  // The size test comes first because std::equal would otherwise read past the end of `inner`.
  // Whole pieces are compared, so "/a/bc" is not within "/a/b".
  return outer.size() <= inner.size() && std::equal(outer.begin(), outer.end(), inner.begin());
}

}  // namespace halvorine

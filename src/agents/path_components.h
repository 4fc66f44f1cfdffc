#pragma once

#include <string_view>
#include <vector>

namespace halvorine {

// The components of a path: "/" for a leading root, then the pieces between separators, leaving
// out empty pieces and "." pieces except a "." that begins a relative path. Two paths are the
// same path when their components are equal.
std::vector<std::string_view> path_components(std::string_view path);

bool same_path(std::string_view left, std::string_view right);

// Whether `path` is `root` or lies below it, compared component by component.
bool path_within(std::string_view path, std::string_view root);

}  // namespace halvorine

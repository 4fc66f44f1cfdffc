/*
 * Drops every trailing slash from the view: "a//" becomes "a", "/" becomes empty.
 */
#pragma once

#include <string_view>

namespace halvorine {

inline std::string_view trim_trailing_slashes(std::string_view url) {
  while (!url.empty() && url.back() == '/') {
    url.remove_suffix(1);
  }
  return url;
}

}  // namespace halvorine

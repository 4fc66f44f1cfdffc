#pragma once

#include <string>
#include <string_view>

namespace halvorine {

inline bool is_success_status(long status) {
  return status >= 200 && status <= 299;
}

// The standard reason phrase of an HTTP status code ("Bad Gateway" for 502), or empty when the
// code has none.
std::string_view http_reason_phrase(long status);

// The code followed by its reason phrase ("502 Bad Gateway"); the code alone when it has none.
std::string http_status_text(long status);

}  // namespace halvorine

#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"

namespace halvorine::relay {

// A key of a relay reply read as text: a value of any other type, or a reply that is not an
// object, counts as missing.
inline std::optional<std::string> reply_text(const json::Json& reply, std::string_view key) {
  if (!reply.is_object()) {
    return std::nullopt;
  }
  const auto found = reply.find(key);
  if (found == reply.end() || !found->is_string()) {
    return std::nullopt;
  }
  return found->get<std::string>();
}

}  // namespace halvorine::relay

#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"

namespace halvorine::relay {

// Ids, tokens and keys that the relay hands out are far shorter; a longer one is no credential
// and is never stored in the keychain.
inline constexpr std::size_t kReplyTextLimit = 4096;

// A key of a relay reply read as text: a value of any other type or longer than
// kReplyTextLimit bytes, or a reply that is not an object, counts as missing.
inline std::optional<std::string> reply_text(const json::Json& reply, std::string_view key) {
  if (!reply.is_object()) {
    return std::nullopt;
  }
  const auto found = reply.find(key);
  if (found == reply.end() || !found->is_string()) {
    return std::nullopt;
  }
  const auto& text = found->get_ref<const std::string&>();
  if (text.size() > kReplyTextLimit) {
    return std::nullopt;
  }
  return text;
}

}  // namespace halvorine::relay

#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "data/local_data.h"
#include "data/relay_link.h"

namespace halvorine::relay {

inline constexpr std::size_t kLinkCodeLength = 8;
inline constexpr const char* kInvalidLinkCode = "Enter the eight-character code shown on Pebble";

// The code as the relay expects it: trimmed and upper-cased, or std::nullopt when that is not
// exactly eight ASCII letters or digits. Only ASCII letters are upper-cased, so no other letter
// can turn into one that passes.
std::optional<std::string> normalize_link_code(std::string_view typed);

// Claims the code a watch shows on the relay at `relay_url`, adds that watch to the relay link
// (reusing the stored credentials when they still work there, registering the Mac anew
// otherwise) and returns the saved link's status.
Result<AccountLinkStatus> link_pebble_code(LocalData& data, std::string_view relay_url,
                                           std::string_view link_code);

}  // namespace halvorine::relay

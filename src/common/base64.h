#pragma once

#include <string>
#include <string_view>

#include "common/bytes.h"
#include "common/result.h"

namespace halvorine::base64 {

// Standard alphabet with '=' padding (RFC 4648 section 4).
std::string encode_standard(ByteView bytes);
// URL-safe alphabet without padding (RFC 4648 section 5).
std::string encode_url_safe(ByteView bytes);

// Decoders accept only the canonical form: no white space, no foreign
// characters, exact padding (standard) or none at all (URL-safe), and zero
// left-over bits in the last character. Errors name the offending position.
Result<Bytes> decode_standard(std::string_view text);
Result<Bytes> decode_url_safe(std::string_view text);

}  // namespace halvorine::base64

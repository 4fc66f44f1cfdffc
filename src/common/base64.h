#pragma once

#include <array>
#include <cstdint>
#include <span>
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

// Standard Base64 of bytes that arrive in pieces: whole groups are written at once, the one or two
// bytes of a group split between pieces wait for the next piece.
class StandardEncoder {
 public:
  void append(ByteView bytes, std::string& out);
  // The last partial group, padded.
  void finish(std::string& out);

 private:
  std::array<std::uint8_t, 3> pending_{};
  std::size_t pending_count_ = 0;
};

// Decodes standard Base64 over its own text (the bytes never outrun the characters read) and
// answers the decoded bytes, which start where the text did. Same rules as decode_standard.
Result<std::span<std::uint8_t>> decode_standard_in_place(std::span<char> text);
// Decodes standard Base64 into `out`, which has room for `text.size() / 4 * 3` bytes, and answers
// the decoded bytes at its start. Same rules as decode_standard.
Result<std::span<std::uint8_t>> decode_standard_into(std::string_view text,
                                                     std::span<std::uint8_t> out);

}  // namespace halvorine::base64

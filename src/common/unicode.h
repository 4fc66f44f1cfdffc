#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace halvorine::unicode {

// All texts are UTF-8. "Characters" are Unicode scalar values.

std::size_t count_scalars(std::string_view text);
// Removes Unicode White_Space from both ends.
std::string_view trim(std::string_view text);
std::string_view trim_end(std::string_view text);
bool is_blank(std::string_view text);
// The first / last `count` scalar values; never splits a character.
std::string_view first_scalars(std::string_view text, std::size_t count);
std::string_view last_scalars(std::string_view text, std::size_t count);
// At most `max_bytes` bytes, cut at a character boundary.
std::string_view first_bytes_at_boundary(std::string_view text, std::size_t max_bytes);
// Invalid sequences become U+FFFD.
std::string lossy(std::string_view bytes);
bool is_valid(std::string_view bytes);
// Bytes of the well-formed character that starts at `position`, or 0 when it is not one.
std::size_t valid_sequence_length(std::string_view text, std::size_t position);

}  // namespace halvorine::unicode

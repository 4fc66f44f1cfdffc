#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace halvorine::json {

// The bytes of a JSON string's text that cannot be passed over as plain ASCII: control
// characters, the quote, the backslash and every byte above 0x7F. Found eight bytes at a time.
inline bool has_special_byte(std::uint64_t word) {
  constexpr std::uint64_t kLowBits = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  const auto has_zero = [](std::uint64_t x) { return (x - kLowBits) & ~x & kHighBits; };
  const std::uint64_t below_space = (word - kLowBits * 0x20) & ~word & kHighBits;
  return (below_space | has_zero(word ^ (kLowBits * '"')) | has_zero(word ^ (kLowBits * '\\')) |
          (word & kHighBits)) != 0;
}

inline bool is_special_byte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte >= 0x80 || byte == '"' || byte == '\\';
}

// Where the first special byte at or after `from` is, or text.size().
inline std::size_t end_of_plain_run(std::string_view text, std::size_t from) {
  constexpr std::size_t kWord = sizeof(std::uint64_t);
  while (text.size() - from >= kWord) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + from, kWord);
    if (has_special_byte(word)) {
      break;
    }
    from += kWord;
  }
  while (from < text.size() && !is_special_byte(text[from])) {
    ++from;
  }
  return from;
}

}  // namespace halvorine::json

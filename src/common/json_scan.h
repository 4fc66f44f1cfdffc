#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace halvorine::json {

constexpr bool is_special_byte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte >= 0x80 || byte == '"' || byte == '\\';
}

// Whether `text` can be written as it stands between quotes.
constexpr bool is_plain_text(std::string_view text) {
  for (const char c : text) {
    if (is_special_byte(c)) {
      return false;
    }
  }
  return true;
}

// The bytes of a JSON string's text that cannot be passed over as plain ASCII: control
// characters, the quote, the backslash and every byte above 0x7F. Found eight bytes at a time:
// the mask has the high bit of each special byte set. Bits above the first special byte may be
// set wrongly (a borrow carries upwards), but the lowest set bit is always exact.
inline std::uint64_t special_byte_mask(std::uint64_t word) {
  constexpr std::uint64_t kLowBits = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  const auto has_zero = [](std::uint64_t x) { return (x - kLowBits) & ~x & kHighBits; };
  const std::uint64_t below_space = (word - kLowBits * 0x20) & ~word & kHighBits;
  return below_space | has_zero(word ^ (kLowBits * '"')) | has_zero(word ^ (kLowBits * '\\')) |
         (word & kHighBits);
}

inline bool has_special_byte(std::uint64_t word) {
  return special_byte_mask(word) != 0;
}

// How many of the sixteen bytes at `bytes` are plain before the first special one (16 when all
// are), in one vector step where the machine has one.
inline std::size_t plain_prefix_of_16(const char* bytes) {
  if constexpr (std::endian::native == std::endian::little) {
    // Every byte of the comparison is all ones or all zeros, so its halves read exactly.
    using Bytes = signed char __attribute__((vector_size(16)));
    Bytes block;
    std::memcpy(&block, bytes, sizeof block);
    // As signed bytes, those above 0x7F are negative: below ' ' too.
    const Bytes special = (block < ' ') | (block == '"') | (block == '\\');
    std::uint64_t halves[2];
    std::memcpy(halves, &special, sizeof halves);
    if (halves[0] != 0) {
      return static_cast<std::size_t>(std::countr_zero(halves[0])) / 8;
    }
    return halves[1] != 0 ? 8 + static_cast<std::size_t>(std::countr_zero(halves[1])) / 8 : 16;
  } else {
    std::size_t plain = 0;
    while (plain < 16 && !is_special_byte(bytes[plain])) {
      ++plain;
    }
    return plain;
  }
}

// How many plain bytes come before the first special one in a word read from memory, given its
// nonzero mask; on a big-endian machine the wrong upper bits are the first bytes, so none are
// passed over there.
inline std::size_t plain_bytes_before(std::uint64_t mask) {
  if constexpr (std::endian::native == std::endian::little) {
    return static_cast<std::size_t>(std::countr_zero(mask)) / 8;
  } else {
    return 0;
  }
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

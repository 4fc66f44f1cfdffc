#include "common/base64.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include <openssl/crypto.h>

namespace halvorine::base64 {
namespace {

constexpr std::string_view kStandardAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrlSafeAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr std::uint8_t kNotInAlphabet = 0xFF;

using DecodeTable = std::array<std::uint8_t, 256>;

constexpr DecodeTable make_decode_table(std::string_view alphabet) {
  DecodeTable table{};
  table.fill(kNotInAlphabet);
  for (std::size_t index = 0; index < alphabet.size(); ++index) {
    table[static_cast<std::uint8_t>(alphabet[index])] = static_cast<std::uint8_t>(index);
  }
  return table;
}

// For each of a group's four positions, every character's six bits already moved to their place
// among the group's three bytes, laid out so that storing the word's first three bytes writes
// them in order; a character outside the alphabet sets bits of the unused fourth byte instead.
struct PlacedTables {
  static constexpr bool kLittle = std::endian::native == std::endian::little;
  static constexpr std::uint32_t kForeign = kLittle ? 0xFF000000u : 0x000000FFu;
  std::array<std::array<std::uint32_t, 256>, 4> positions{};
};

constexpr PlacedTables make_placed_tables(const DecodeTable& symbols) {
  PlacedTables tables;
  for (std::size_t position = 0; position < 4; ++position) {
    for (std::size_t symbol = 0; symbol < 256; ++symbol) {
      const std::uint32_t value = symbols[symbol];
      if (value == kNotInAlphabet) {
        tables.positions[position][symbol] = PlacedTables::kForeign;
        continue;
      }
      const std::uint32_t group = value << (18 - 6 * position);
      const std::uint32_t first = group >> 16, second = (group >> 8) & 0xFF, third = group & 0xFF;
      tables.positions[position][symbol] = PlacedTables::kLittle
                                               ? first | (second << 8) | (third << 16)
                                               : (first << 24) | (second << 16) | (third << 8);
    }
  }
  return tables;
}

struct Decoder {
  DecodeTable symbols;
  PlacedTables placed;
};

constexpr DecodeTable kStandardSymbols = make_decode_table(kStandardAlphabet);
constexpr DecodeTable kUrlSafeSymbols = make_decode_table(kUrlSafeAlphabet);
constexpr Decoder kStandardTable{kStandardSymbols, make_placed_tables(kStandardSymbols)};
constexpr Decoder kUrlSafeTable{kUrlSafeSymbols, make_placed_tables(kUrlSafeSymbols)};

enum class Padding { required, forbidden };

// The two characters of every 12-bit value, so that a three-byte group takes two look-ups.
using PairTable = std::array<char, 2 * 4096>;

constexpr PairTable make_pair_table(std::string_view alphabet) {
  PairTable table{};
  for (std::size_t value = 0; value < 4096; ++value) {
    table[2 * value] = alphabet[value >> 6];
    table[2 * value + 1] = alphabet[value & 0x3F];
  }
  return table;
}

constexpr PairTable kStandardPairs = make_pair_table(kStandardAlphabet);
constexpr PairTable kUrlSafePairs = make_pair_table(kUrlSafeAlphabet);

struct Alphabet {
  std::string_view symbols;
  const PairTable& pairs;
};

constexpr Alphabet kStandard{kStandardAlphabet, kStandardPairs};
constexpr Alphabet kUrlSafe{kUrlSafeAlphabet, kUrlSafePairs};

std::uint64_t load_big_endian_64(const std::uint8_t* bytes) {
  std::uint64_t value = 0;
  std::memcpy(&value, bytes, sizeof value);
  if constexpr (std::endian::native == std::endian::little) {
    value = __builtin_bswap64(value);
  }
  return value;
}

// Writes the four characters of each whole three-byte group of `bytes` (a multiple of 3 long).
// Two groups at a time while eight bytes can be loaded at once.
char* encode_groups(ByteView bytes, const Alphabet& alphabet, char* out) {
  const PairTable& pairs = alphabet.pairs;
  std::size_t index = 0;
  for (; index + 8 <= bytes.size(); index += 6) {
    const std::uint64_t groups = load_big_endian_64(bytes.data() + index);
    std::memcpy(out, &pairs[2 * ((groups >> 52) & 0xFFF)], 2);
    std::memcpy(out + 2, &pairs[2 * ((groups >> 40) & 0xFFF)], 2);
    std::memcpy(out + 4, &pairs[2 * ((groups >> 28) & 0xFFF)], 2);
    std::memcpy(out + 6, &pairs[2 * ((groups >> 16) & 0xFFF)], 2);
    out += 8;
  }
  for (; index + 3 <= bytes.size(); index += 3) {
    const std::uint32_t group = (bytes[index] << 16) | (bytes[index + 1] << 8) | bytes[index + 2];
    std::memcpy(out, &pairs[2 * (group >> 12)], 2);
    std::memcpy(out + 2, &pairs[2 * (group & 0xFFF)], 2);
    out += 4;
  }
  return out;
}

void append_groups(ByteView bytes, const Alphabet& alphabet, std::string& text) {
  const std::size_t start = text.size();
  const std::size_t size = start + bytes.size() / 3 * 4;
  // Written once: the room is not zero-filled first.
  text.resize_and_overwrite(size, [&](char* data, std::size_t) {
    encode_groups(bytes, alphabet, data + start);
    return size;
  });
}

// The last one or two bytes.
void append_rest(ByteView rest, const Alphabet& alphabet, Padding padding, std::string& text) {
  if (rest.empty()) {
    return;
  }
  const std::uint32_t group = (rest[0] << 16) | (rest.size() == 2 ? rest[1] << 8 : 0);
  text += alphabet.symbols[(group >> 18) & 0x3F];
  text += alphabet.symbols[(group >> 12) & 0x3F];
  if (rest.size() == 2) {
    text += alphabet.symbols[(group >> 6) & 0x3F];
  }
  if (padding == Padding::required) {
    text.append(3 - rest.size(), '=');
  }
}

std::string encode(ByteView bytes, const Alphabet& alphabet, Padding padding) {
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  const std::size_t whole = bytes.size() / 3 * 3;
  append_groups(bytes.first(whole), alphabet, text);
  append_rest(bytes.subspan(whole), alphabet, padding, text);
  return text;
}

std::string invalid_symbol(std::string_view what, char symbol, std::size_t offset) {
  return "Invalid " + std::string(what) + " " + std::to_string(static_cast<std::uint8_t>(symbol)) +
         ", offset " + std::to_string(offset) + ".";
}

// Checks `text` and writes its bytes to `out`, which may be the text's own first byte: output never
// passes the character being read. Answers how many bytes were written.
Result<std::size_t> decode_into(std::string_view text, const Decoder& decoder, Padding padding,
                                std::uint8_t* out) {
  const DecodeTable& table = decoder.symbols;
  const auto& placed = decoder.placed.positions;
  // The data part runs up to the first '='; everything after it must be '=' too.
  std::size_t data_length = text.find('=');
  if (data_length == std::string_view::npos) {
    data_length = text.size();
  }
  // The first foreign character is the one named, whatever else is wrong too.
  const auto first_foreign = [&](std::size_t from) {
    for (std::size_t index = from; index < data_length; ++index) {
      if (table[static_cast<std::uint8_t>(text[index])] == kNotInAlphabet) {
        return index;
      }
    }
    return data_length;
  };
  for (std::size_t index = data_length; index < text.size(); ++index) {
    if (text[index] != '=') {
      if (const std::size_t foreign = first_foreign(0); foreign != data_length) {
        return fail(invalid_symbol("symbol", text[foreign], foreign));
      }
      // A '=' with data after it is a misplaced symbol, not padding.
      return fail(invalid_symbol("symbol", '=', data_length));
    }
  }

  // Whole groups first, four characters at a time; a foreign character shows in the unused byte.
  std::size_t index = 0;
  std::size_t written = 0;
  for (; index + 4 <= data_length; index += 4) {
    const std::uint32_t group = placed[0][static_cast<std::uint8_t>(text[index])] |
                                placed[1][static_cast<std::uint8_t>(text[index + 1])] |
                                placed[2][static_cast<std::uint8_t>(text[index + 2])] |
                                placed[3][static_cast<std::uint8_t>(text[index + 3])];
    if ((group & PlacedTables::kForeign) != 0) {
      const std::size_t foreign = first_foreign(index);
      return fail(invalid_symbol("symbol", text[foreign], foreign));
    }
    std::memcpy(out + written, &group, 3);
    written += 3;
  }
  if (const std::size_t foreign = first_foreign(index); foreign != data_length) {
    return fail(invalid_symbol("symbol", text[foreign], foreign));
  }

  // One lone character cannot carry a whole byte.
  if (data_length % 4 == 1) {
    return fail("Invalid input length");
  }
  const std::size_t padding_length = text.size() - data_length;
  const std::size_t expected_padding =
      padding == Padding::required ? (4 - data_length % 4) % 4 : std::size_t{0};
  if (padding_length != expected_padding) {
    return fail("Invalid padding");
  }

  std::uint32_t accumulator = 0;
  int bit_count = 0;
  for (; index < data_length; ++index) {
    accumulator = (accumulator << 6) | table[static_cast<std::uint8_t>(text[index])];
    bit_count += 6;
    if (bit_count >= 8) {
      bit_count -= 8;
      out[written++] = static_cast<std::uint8_t>(accumulator >> bit_count);
      accumulator &= (1u << bit_count) - 1;
    }
  }
  // The bits left over by a partial group must be zero, or two texts would decode the same.
  if (accumulator != 0) {
    // What was decoded may be key material.
    OPENSSL_cleanse(out, written);
    return fail(invalid_symbol("last symbol", text[data_length - 1], data_length - 1));
  }
  return written;
}

Result<Bytes> decode(std::string_view text, const Decoder& table, Padding padding) {
  Bytes bytes(text.size() / 4 * 3 + 3);
  auto written = decode_into(text, table, padding, bytes.data());
  if (!written) {
    return fail(written.error());
  }
  bytes.resize(*written);
  return bytes;
}

}  // namespace

std::string encode_standard(ByteView bytes) {
  return encode(bytes, kStandard, Padding::required);
}

std::string encode_url_safe(ByteView bytes) {
  return encode(bytes, kUrlSafe, Padding::forbidden);
}

Result<Bytes> decode_standard(std::string_view text) {
  return decode(text, kStandardTable, Padding::required);
}

Result<Bytes> decode_url_safe(std::string_view text) {
  return decode(text, kUrlSafeTable, Padding::forbidden);
}

void StandardEncoder::append(ByteView bytes, std::string& out) {
  while (pending_count_ > 0 && pending_count_ < 3 && !bytes.empty()) {
    pending_[pending_count_++] = bytes.front();
    bytes = bytes.subspan(1);
  }
  if (pending_count_ == 3) {
    append_groups(pending_, kStandard, out);
    pending_count_ = 0;
  }
  const std::size_t whole = bytes.size() / 3 * 3;
  append_groups(bytes.first(whole), kStandard, out);
  for (const std::uint8_t byte : bytes.subspan(whole)) {
    pending_[pending_count_++] = byte;
  }
}

void StandardEncoder::finish(std::string& out) {
  append_rest(ByteView(pending_).first(pending_count_), kStandard, Padding::required, out);
  pending_count_ = 0;
}

Result<std::span<std::uint8_t>> decode_standard_in_place(std::span<char> text) {
  auto* bytes = reinterpret_cast<std::uint8_t*>(text.data());
  auto written = decode_into(std::string_view(text.data(), text.size()), kStandardTable,
                             Padding::required, bytes);
  if (!written) {
    return fail(written.error());
  }
  return std::span<std::uint8_t>(bytes, *written);
}

Result<std::span<std::uint8_t>> decode_standard_into(std::string_view text,
                                                     std::span<std::uint8_t> out) {
  // Padding is required, so valid or not, no more than this is ever written.
  if (out.size() < text.size() / 4 * 3) {
    return fail("Invalid input length");
  }
  auto written = decode_into(text, kStandardTable, Padding::required, out.data());
  if (!written) {
    return fail(written.error());
  }
  return out.first(*written);
}

}  // namespace halvorine::base64

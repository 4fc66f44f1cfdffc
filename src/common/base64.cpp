#include "common/base64.h"

#include <array>
#include <cstdint>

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

constexpr DecodeTable kStandardTable = make_decode_table(kStandardAlphabet);
constexpr DecodeTable kUrlSafeTable = make_decode_table(kUrlSafeAlphabet);

enum class Padding { required, forbidden };

std::string encode(ByteView bytes, std::string_view alphabet, Padding padding) {
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t index = 0;
  for (; index + 3 <= bytes.size(); index += 3) {
    const std::uint32_t group = (bytes[index] << 16) | (bytes[index + 1] << 8) | bytes[index + 2];
    text += alphabet[(group >> 18) & 0x3F];
    text += alphabet[(group >> 12) & 0x3F];
    text += alphabet[(group >> 6) & 0x3F];
    text += alphabet[group & 0x3F];
  }
  const std::size_t rest = bytes.size() - index;
  if (rest == 0) {
    return text;
  }
  const std::uint32_t group = (bytes[index] << 16) | (rest == 2 ? bytes[index + 1] << 8 : 0);
  text += alphabet[(group >> 18) & 0x3F];
  text += alphabet[(group >> 12) & 0x3F];
  if (rest == 2) {
    text += alphabet[(group >> 6) & 0x3F];
  }
  if (padding == Padding::required) {
    text.append(3 - rest, '=');
  }
  return text;
}

std::string invalid_symbol(std::string_view what, char symbol, std::size_t offset) {
  return "Invalid " + std::string(what) + " " + std::to_string(static_cast<std::uint8_t>(symbol)) +
         ", offset " + std::to_string(offset) + ".";
}

Result<Bytes> decode(std::string_view text, const DecodeTable& table, Padding padding) {
  // The data part runs up to the first '='; everything after it must be '=' too.
  std::size_t data_length = 0;
  while (data_length < text.size() && text[data_length] != '=') {
    if (table[static_cast<std::uint8_t>(text[data_length])] == kNotInAlphabet) {
      return fail(invalid_symbol("symbol", text[data_length], data_length));
    }
    ++data_length;
  }
  for (std::size_t index = data_length; index < text.size(); ++index) {
    if (text[index] != '=') {
      // A '=' with data after it is a misplaced symbol, not padding.
      return fail(invalid_symbol("symbol", '=', data_length));
    }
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

  Bytes bytes;
  bytes.reserve(data_length / 4 * 3 + 2);
  std::uint32_t accumulator = 0;
  int bit_count = 0;
  for (std::size_t index = 0; index < data_length; ++index) {
    accumulator = (accumulator << 6) | table[static_cast<std::uint8_t>(text[index])];
    bit_count += 6;
    if (bit_count >= 8) {
      bit_count -= 8;
      bytes.push_back(static_cast<std::uint8_t>(accumulator >> bit_count));
      accumulator &= (1u << bit_count) - 1;
    }
  }
  // The bits left over by a partial group must be zero, or two texts would decode the same.
  if (accumulator != 0) {
    // What was decoded may be key material.
    OPENSSL_cleanse(bytes.data(), bytes.size());
    return fail(invalid_symbol("last symbol", text[data_length - 1], data_length - 1));
  }
  return bytes;
}

}  // namespace

std::string encode_standard(ByteView bytes) {
  return encode(bytes, kStandardAlphabet, Padding::required);
}

std::string encode_url_safe(ByteView bytes) {
  return encode(bytes, kUrlSafeAlphabet, Padding::forbidden);
}

Result<Bytes> decode_standard(std::string_view text) {
  return decode(text, kStandardTable, Padding::required);
}

Result<Bytes> decode_url_safe(std::string_view text) {
  return decode(text, kUrlSafeTable, Padding::forbidden);
}

}  // namespace halvorine::base64

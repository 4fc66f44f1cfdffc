#include "common/unicode.h"

#include <cstdint>
#include <cstring>

namespace halvorine::unicode {
namespace {

// One decoding step: either a whole valid character or one maximal invalid subpart (the
// longest prefix of a well-formed sequence, or a single byte), which the lossy form turns into
// one U+FFFD. This is the grouping that Unicode recommends and Rust's from_utf8_lossy uses.
struct Unit {
  std::size_t length = 1;
  bool valid = false;
  char32_t scalar = 0;
};

bool is_continuation(std::uint8_t byte) {
  return (byte & 0xC0) == 0x80;
}

Unit decode_unit(std::string_view text, std::size_t position) {
  const auto byte_at = [&](std::size_t index) { return static_cast<std::uint8_t>(text[index]); };
  const std::uint8_t lead = byte_at(position);
  if (lead < 0x80) {
    return {1, true, lead};
  }

  std::size_t needed = 0;
  std::uint8_t second_low = 0x80;
  std::uint8_t second_high = 0xBF;
  char32_t scalar = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1;
    scalar = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    needed = 2;
    scalar = lead & 0x0F;
    if (lead == 0xE0) {
      second_low = 0xA0;  // no overlong forms
    } else if (lead == 0xED) {
      second_high = 0x9F;  // no surrogates
    }
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    needed = 3;
    scalar = lead & 0x07;
    if (lead == 0xF0) {
      second_low = 0x90;  // no overlong forms
    } else if (lead == 0xF4) {
      second_high = 0x8F;  // nothing above U+10FFFF
    }
  } else {
    return {};  // a stray continuation byte or a byte that never occurs in UTF-8
  }

  std::size_t length = 1;
  for (std::size_t index = 0; index < needed; ++index) {
    const std::size_t next = position + length;
    if (next >= text.size()) {
      return {length, false, 0};
    }
    const std::uint8_t byte = byte_at(next);
    const std::uint8_t low = index == 0 ? second_low : std::uint8_t{0x80};
    const std::uint8_t high = index == 0 ? second_high : std::uint8_t{0xBF};
    if (byte < low || byte > high) {
      return {length, false, 0};
    }
    scalar = (scalar << 6) | (byte & 0x3F);
    ++length;
  }
  return {length, true, scalar};
}

// The largest unit boundary at or before `position`. Only continuation bytes can sit inside a
// unit and a unit is at most four bytes long, so a short look back always finds the answer.
std::size_t floor_boundary(std::string_view text, std::size_t position) {
  if (position >= text.size()) {
    return text.size();
  }
  const std::size_t lowest = position >= 3 ? position - 3 : 0;
  for (std::size_t start = position + 1; start-- > lowest;) {
    if (!is_continuation(static_cast<std::uint8_t>(text[start]))) {
      std::size_t boundary = start;
      while (boundary < position) {
        const std::size_t next = boundary + decode_unit(text, boundary).length;
        if (next > position) {
          break;
        }
        boundary = next;
      }
      return boundary;
    }
  }
  // No lead byte close enough to claim this continuation byte: it stands alone.
  return position;
}

std::size_t unit_start_before(std::string_view text, std::size_t end) {
  return floor_boundary(text, end - 1);
}

bool is_white_space(char32_t scalar) {
  switch (scalar) {
    case 0x0020:
    case 0x0085:
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return (scalar >= 0x0009 && scalar <= 0x000D) || (scalar >= 0x2000 && scalar <= 0x200A);
  }
}

bool is_white_space_unit(const Unit& unit) {
  return unit.valid && is_white_space(unit.scalar);
}

std::size_t skip_leading_white_space(std::string_view text) {
  std::size_t position = 0;
  while (position < text.size()) {
    const Unit unit = decode_unit(text, position);
    if (!is_white_space_unit(unit)) {
      break;
    }
    position += unit.length;
  }
  return position;
}

}  // namespace

std::size_t count_scalars(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t position = 0; position < text.size();
       position += decode_unit(text, position).length) {
    ++count;
  }
  return count;
}

std::string_view trim_end(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    const std::size_t start = unit_start_before(text, end);
    if (!is_white_space_unit(decode_unit(text, start))) {
      break;
    }
    end = start;
  }
  return text.substr(0, end);
}

std::string_view trim(std::string_view text) {
  return trim_end(text.substr(skip_leading_white_space(text)));
}

bool is_blank(std::string_view text) {
  return skip_leading_white_space(text) == text.size();
}

std::string_view first_scalars(std::string_view text, std::size_t count) {
  std::size_t position = 0;
  for (std::size_t taken = 0; taken < count && position < text.size(); ++taken) {
    position += decode_unit(text, position).length;
  }
  return text.substr(0, position);
}

std::string_view last_scalars(std::string_view text, std::size_t count) {
  std::size_t start = text.size();
  for (std::size_t taken = 0; taken < count && start > 0; ++taken) {
    start = unit_start_before(text, start);
  }
  return text.substr(start);
}

std::string_view first_bytes_at_boundary(std::string_view text, std::size_t max_bytes) {
  return text.substr(0, floor_boundary(text, max_bytes));
}

std::string lossy(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  std::size_t position = 0;
  while (position < bytes.size()) {
    const Unit unit = decode_unit(bytes, position);
    if (unit.valid) {
      text.append(bytes.substr(position, unit.length));
    } else {
      text.append("\xEF\xBF\xBD");
    }
    position += unit.length;
  }
  return text;
}

std::size_t valid_sequence_length(std::string_view text, std::size_t position) {
  const Unit unit = decode_unit(text, position);
  return unit.valid ? unit.length : 0;
}

namespace {

constexpr std::size_t kAsciiWord = sizeof(std::uint64_t);

bool is_ascii_word(const char* bytes) {
  std::uint64_t word = 0;
  std::memcpy(&word, bytes, kAsciiWord);
  return (word & 0x8080808080808080ULL) == 0;
}

}  // namespace

bool is_valid(std::string_view bytes) {
  std::size_t position = 0;
  while (position < bytes.size()) {
    // ASCII, the usual text, is skipped eight bytes at a time.
    if (bytes.size() - position >= kAsciiWord && is_ascii_word(bytes.data() + position)) {
      position += kAsciiWord;
      continue;
    }
    const Unit unit = decode_unit(bytes, position);
    if (!unit.valid) {
      return false;
    }
    position += unit.length;
  }
  return true;
}

}  // namespace halvorine::unicode

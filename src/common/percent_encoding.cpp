/*
 * Builds the encoded text byte by byte, copying unreserved bytes and escaping the others, with the
 * two dot segments handled before the general loop.
 */
#include "common/percent_encoding.h"

namespace halvorine {
namespace {

bool is_unreserved(unsigned char byte) {
  return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
         (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~';
}

void append_escaped(std::string& out, unsigned char byte) {
  constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  // The high four bits come first: '/' is 0x2F, so it becomes "%2F".
  out += kHex[byte >> 4];
  out += kHex[byte & 0x0F];
}

}  // namespace

std::string percent_encode_path_segment(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Dots are unreserved, so the loop below would leave these unchanged; ".." becomes "%2E%2E".
  if (text == "." || text == "..") {
    for (const char dot : text) {
      append_escaped(out, static_cast<unsigned char>(dot));
    }
    return out;
  }
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (is_unreserved(byte)) {
      out += c;
    } else {
      append_escaped(out, byte);
    }
  }
  return out;
}

}  // namespace halvorine

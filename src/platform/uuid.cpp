#include "platform/uuid.h"

#include <stdexcept>

#include "platform/crypto.h"

namespace halvorine {

std::string new_uuid_v4() {
  auto random = platform::random_bytes(16);
  if (!random) {
    // Without a secure random source nothing can be identified safely; the thread entry turns
    // this into the operation's error text.
    throw std::runtime_error(random.error());
  }
  Bytes& bytes = *random;
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant

  static constexpr char kHexDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(36);
  for (std::size_t index = 0; index < bytes.size(); ++index) {
    if (index == 4 || index == 6 || index == 8 || index == 10) {
      text += '-';
    }
    text += kHexDigits[bytes[index] >> 4];
    text += kHexDigits[bytes[index] & 0x0F];
  }
  return text;
}

}  // namespace halvorine

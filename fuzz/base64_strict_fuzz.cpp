// Strict Base64: whatever decodes was in the one canonical form, so encoding gives it back.
#include "common/base64.h"
#include "fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halvorine;
  const auto text = fuzz::as_text(data, size);
  if (auto bytes = base64::decode_standard(text)) {
    if (base64::encode_standard(*bytes) != text) {
      fuzz::found("standard Base64 decoded a text that is not canonical");
    }
  }
  // Into exactly the room it asks for: the same answer, never a byte past it.
  Bytes room(text.size() / 4 * 3);
  const auto into = base64::decode_standard_into(text, room);
  const auto whole = base64::decode_standard(text);
  if (into.has_value() != whole.has_value() ||
      (into ? Bytes(into->begin(), into->end()) != *whole : into.error() != whole.error())) {
    fuzz::found("decoding into a buffer differs from decoding whole");
  }
  if (auto bytes = base64::decode_url_safe(text)) {
    if (base64::encode_url_safe(*bytes) != text) {
      fuzz::found("URL-safe Base64 decoded a text that is not canonical");
    }
  }
  const auto encoded = base64::encode_standard(ByteView(data, size));
  auto decoded = base64::decode_standard(encoded);
  if (!decoded || *decoded != Bytes(data, data + size)) {
    fuzz::found("standard Base64 does not read back what it wrote");
  }
  return 0;
}

#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/bytes.h"
#include "common/json.h"
#include "common/result.h"
#include "platform/crypto.h"

namespace halvorine::relay {

// One JSON value sealed for a watch: both parts in standard Base64.
struct SealedValue {
  std::string nonce;       // the 12 nonce bytes
  std::string ciphertext;  // the ciphertext with the 16-byte tag at its end
};

// The 32 key bytes of a shared key text (URL-safe Base64 without padding).
Result<SecretBytes> secret_key(std::string_view secret_text);

// One watch's shared key, ready to seal and open many messages: the key is decoded and its cipher
// set up once, and the working buffers are kept between messages. One message at a time.
class SealingKey {
 public:
  static Result<SealingKey> from_secret(std::string_view secret_text);

  // The compact JSON text of `value`, sealed under a fresh random nonce.
  Result<SealedValue> seal(const json::Json& value);
  Result<json::Json> open(std::string_view nonce_text, std::string_view ciphertext_text);

 private:
  // Nonces are drawn from the secure random source this many at a time: each draw costs about as
  // much as sealing a whole message.
  static constexpr std::size_t kNoncesPerDraw = 64;
  using Nonce = std::array<std::uint8_t, platform::kGcmNonceSize>;

  explicit SealingKey(platform::AesGcm cipher) : cipher_(std::move(cipher)) {}
  Result<Nonce> next_nonce();

  platform::AesGcm cipher_;
  std::string text_;  // the plaintext, or the ciphertext being decoded and opened
  Bytes sealed_;
  // Fresh random nonces, each used once: `nonces_used_` of them are gone.
  Bytes nonces_;
  std::size_t nonces_used_ = 0;
};

// Seals the compact JSON text of `value` under a fresh random nonce.
Result<SealedValue> seal_with_secret(std::string_view secret_text, const json::Json& value);

// Checks the envelope's own encoding before the key, so a malformed envelope is reported as such
// even when the watch's stored key is broken too.
Result<json::Json> open_with_secret(std::string_view secret_text, std::string_view nonce_text,
                                    std::string_view ciphertext_text);

// P-256 key agreement between the Mac's private scalar and a watch public key (standard Base64
// of a SEC1 point, uncompressed or compressed): the shared key text, URL-safe without padding.
Result<std::string> agree_shared_secret(ByteView mac_private_scalar,
                                        std::string_view watch_public_key_b64);

// The Mac's public key as sent to the relay: standard Base64 of the uncompressed point.
std::string encode_public_key(const platform::P256KeyPair& key_pair);
// The private scalar as kept for a pending pairing: URL-safe Base64 without padding.
std::string encode_private_scalar(const platform::P256KeyPair& key_pair);
// Reads a kept private scalar back. Only the encoding is checked here; a scalar that is no valid
// P-256 key fails later, in the key agreement.
Result<SecretBytes> decode_private_scalar(std::string_view text);

}  // namespace halvorine::relay

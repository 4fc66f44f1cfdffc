#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "common/bytes.h"
#include "common/result.h"

struct evp_cipher_ctx_st;  // OpenSSL's EVP_CIPHER_CTX

namespace halvorine::platform {

inline constexpr std::size_t kAesKeySize = 32;
inline constexpr std::size_t kGcmNonceSize = 12;
inline constexpr std::size_t kGcmTagSize = 16;
inline constexpr std::size_t kP256ScalarSize = 32;
inline constexpr std::size_t kP256UncompressedPointSize = 65;

// Bytes from the operating system's secure random source (OpenSSL's DRBG).
Result<Bytes> random_bytes(std::size_t count);
Status fill_random(std::span<std::uint8_t> bytes);
Result<SecretBytes> random_secret(std::size_t count);

// AES-256-GCM without associated data under one key, whose schedule is set up once: every seal
// or open after the first only sets its nonce. Text may also be given in pieces (begin, update
// any number of times, end), so that a large store never needs a second full-size buffer. One
// operation at a time.
class AesGcm {
 public:
  static Result<AesGcm> with_key(ByteView key);

  // `out` has room for the plaintext and the tag after it.
  Status seal(ByteView nonce, ByteView plaintext, std::uint8_t* out);
  // `out` has room for the ciphertext without its tag, and may be the input itself. On failure
  // nothing of the unauthenticated plaintext is left in `out`.
  Status open(ByteView nonce, ByteView ciphertext_and_tag, std::uint8_t* out);

  Status begin_seal(ByteView nonce);
  Status begin_open(ByteView nonce);
  // `out` has room for `input.size()` bytes and may be the input itself.
  Status update(ByteView input, std::uint8_t* out);
  Status end_seal(std::span<std::uint8_t, kGcmTagSize> tag);
  Status end_open(ByteView tag);

 private:
  struct ContextFree {
    void operator()(evp_cipher_ctx_st* context) const;
  };
  explicit AesGcm(evp_cipher_ctx_st* context) : context_(context) {}
  Status begin(ByteView nonce, bool sealing);

  std::unique_ptr<evp_cipher_ctx_st, ContextFree> context_;
};

// AES-256-GCM without associated data; the output is the ciphertext with the 16-byte tag appended.
Result<Bytes> aes256gcm_seal(ByteView key, ByteView nonce, ByteView plaintext);
// Fails with "authentication failed" for a wrong key, altered data or input shorter than the tag.
Result<Bytes> aes256gcm_open(ByteView key, ByteView nonce, ByteView ciphertext_and_tag);

struct P256KeyPair {
  SecretBytes private_scalar;                                         // 32 bytes, big-endian
  std::array<std::uint8_t, kP256UncompressedPointSize> public_key{};  // SEC1 uncompressed
};

Result<P256KeyPair> p256_generate();
// The X coordinate of scalar * peer point (32 bytes, big-endian). The peer point must be a
// 65-byte uncompressed or 33-byte compressed SEC1 encoding; anything else is "crypto error".
Result<SecretBytes> p256_shared_x(ByteView private_scalar, ByteView peer_public_key);

}  // namespace halvorine::platform

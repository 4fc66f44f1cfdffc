#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/bytes.h"
#include "common/result.h"

namespace halvorine::platform {

inline constexpr std::size_t kAesKeySize = 32;
inline constexpr std::size_t kGcmNonceSize = 12;
inline constexpr std::size_t kGcmTagSize = 16;
inline constexpr std::size_t kP256ScalarSize = 32;
inline constexpr std::size_t kP256UncompressedPointSize = 65;

// Bytes from the operating system's secure random source (OpenSSL's DRBG).
Result<Bytes> random_bytes(std::size_t count);
Result<SecretBytes> random_secret(std::size_t count);

// AES-256-GCM without associated data; the output is the ciphertext with the 16-byte tag appended.
Result<Bytes> aes256gcm_seal(ByteView key, ByteView nonce, ByteView plaintext);
// Fails with "authentication failed" for a wrong key, altered data or input shorter than the tag.
Result<Bytes> aes256gcm_open(ByteView key, ByteView nonce, ByteView ciphertext_and_tag);

struct P256KeyPair {
  SecretBytes private_scalar;  // 32 bytes, big-endian
  std::array<std::uint8_t, kP256UncompressedPointSize> public_key{};  // SEC1 uncompressed
};

Result<P256KeyPair> p256_generate();
// The X coordinate of scalar * peer point (32 bytes, big-endian). The peer point must be a
// 65-byte uncompressed or 33-byte compressed SEC1 encoding; anything else is "crypto error".
Result<SecretBytes> p256_shared_x(ByteView private_scalar, ByteView peer_public_key);

}  // namespace halvorine::platform

/*
 * Seals JSON values with AES-GCM, opens sealed envelopes, and derives and encodes the keys used
 * for pairing. A shared key text is decoded, checked for length and turned into a cipher, which a
 * SealingKey keeps for many messages. Opening decodes the ciphertext into a buffer, decrypts it in
 * place and parses the JSON from there; sealing writes the JSON text and encrypts it into a second
 * buffer. Both directions use the same text buffer of a SealingKey, so calls on one key must not
 * overlap.
 */
#include "relay/sealing.h"

#include <algorithm>

#include "common/base64.h"
#include "common/json_writer.h"

namespace halvorine::relay {

Result<SecretBytes> secret_key(std::string_view secret_text) {
  auto decoded = base64::decode_url_safe(secret_text);
  if (!decoded) {
    return fail(std::move(decoded.error()));
  }
  SecretBytes key(std::move(*decoded));
  // The length is checked on the decoded bytes: 32 key bytes are 43 characters of unpadded text.
  if (key.size() != platform::kAesKeySize) {
    return fail("Invalid pairing secret");
  }
  return key;
}

namespace {

// The envelope's nonce and ciphertext, decoded; the ciphertext in `buffer`, where it is opened.
Result<std::array<std::uint8_t, platform::kGcmNonceSize>> decode_envelope(
    std::string_view nonce_text, std::string_view ciphertext_text, std::string& buffer,
    std::span<std::uint8_t>& ciphertext) {
  auto nonce = base64::decode_standard(nonce_text);
  if (!nonce) {
    return fail(std::move(nonce.error()));
  }
  // Four Base64 characters give at most three bytes, so 64 characters need room for 48. Padding
  // makes the result shorter, which is why `ciphertext` takes the decoder's span and not the whole
  // buffer.
  buffer.resize(ciphertext_text.size() / 4 * 3);
  auto decoded = base64::decode_standard_into(
      ciphertext_text, std::span(reinterpret_cast<std::uint8_t*>(buffer.data()), buffer.size()));
  if (!decoded) {
    return fail(std::move(decoded.error()));
  }
  // Checked after both decodings, so bad Base64 in either field is reported before a wrong nonce
  // length. The copy below relies on the exact size.
  if (nonce->size() != platform::kGcmNonceSize) {
    return fail("Invalid envelope nonce");
  }
  ciphertext = *decoded;
  std::array<std::uint8_t, platform::kGcmNonceSize> fixed{};
  std::copy(nonce->begin(), nonce->end(), fixed.begin());
  return fixed;
}

Result<json::Json> open_decoded(platform::AesGcm& cipher, ByteView nonce,
                                std::span<std::uint8_t> ciphertext) {
  if (!cipher.open(nonce, ciphertext, ciphertext.data())) {
    return fail("Envelope authentication failed");
  }
  // The tag is the last 16 bytes and no part of the text: 48 opened bytes hold 32 bytes of JSON.
  // Parsing has to come before the wipe, as it reads from the same buffer.
  auto value = json::parse(as_text(ciphertext.first(ciphertext.size() - platform::kGcmTagSize)));
  std::ranges::fill(ciphertext, 0);  // the plaintext, in a buffer that is kept
  return value;
}

Result<platform::AesGcm> cipher_for(std::string_view secret_text) {
  auto key = secret_key(secret_text);
  if (!key) {
    return fail(std::move(key.error()));
  }
  return platform::AesGcm::with_key(key->view());
}

}  // namespace

Result<SealingKey> SealingKey::from_secret(std::string_view secret_text) {
  auto cipher = cipher_for(secret_text);
  if (!cipher) {
    return fail(std::move(cipher.error()));
  }
  return SealingKey(std::move(*cipher));
}

// A nonce must not repeat under one GCM key, so the counter moves on with each one handed out. A
// draw fills 64 * 12 = 768 bytes; after 64 uses the test compares 65 * 12 = 780 with 768 and draws
// again. The empty buffer at the start triggers the first draw in the same way.
Result<SealingKey::Nonce> SealingKey::next_nonce() {
  Nonce nonce;
  if ((nonces_used_ + 1) * nonce.size() > nonces_.size()) {
    nonces_.resize(kNoncesPerDraw * nonce.size());
    if (auto drawn = platform::fill_random(nonces_); !drawn) {
      // After a failed first draw the counter is still 0, so a buffer left at full size would pass
      // the test above and hand out bytes that were never drawn.
      nonces_.clear();
      return fail(drawn.error());
    }
    nonces_used_ = 0;
  }
  std::copy_n(nonces_.begin() + static_cast<std::ptrdiff_t>(nonces_used_++ * nonce.size()),
              nonce.size(), nonce.begin());
  return nonce;
}

Result<SealedValue> SealingKey::seal(const json::Json& value) {
  auto nonce = next_nonce();
  if (!nonce) {
    return fail(std::move(nonce.error()));
  }
  json::Writer writer;
  writer.reserve(text_.size() + 64);  // messages to one watch tend to be alike in size
  writer.value(value);
  text_ = writer.take();
  sealed_.resize(text_.size() + platform::kGcmTagSize);
  const Status sealed = cipher_.seal(*nonce, as_bytes(text_), sealed_.data());
  // Wiped before the outcome is looked at, so a failed sealing leaves no plaintext either. The
  // length stays and serves as the size hint for the next message.
  std::ranges::fill(text_, '\0');
  if (!sealed) {
    return fail(sealed.error());
  }
  return SealedValue{base64::encode_standard(*nonce), base64::encode_standard(sealed_)};
}

Result<json::Json> SealingKey::open(std::string_view nonce_text, std::string_view ciphertext_text) {
  std::span<std::uint8_t> ciphertext;
  auto nonce = decode_envelope(nonce_text, ciphertext_text, text_, ciphertext);
  if (!nonce) {
    return fail(std::move(nonce.error()));
  }
  return open_decoded(cipher_, *nonce, ciphertext);
}

// Each call draws a whole batch of nonces and uses one, so several messages for one watch are
// cheaper through a single SealingKey.
Result<SealedValue> seal_with_secret(std::string_view secret_text, const json::Json& value) {
  auto key = SealingKey::from_secret(secret_text);
  if (!key) {
    return fail(std::move(key.error()));
  }
  return key->seal(value);
}

Result<json::Json> open_with_secret(std::string_view secret_text, std::string_view nonce_text,
                                    std::string_view ciphertext_text) {
  // Has to outlive `ciphertext`, which points into it until the envelope is opened.
  std::string buffer;
  std::span<std::uint8_t> ciphertext;
  auto nonce = decode_envelope(nonce_text, ciphertext_text, buffer, ciphertext);
  if (!nonce) {
    return fail(std::move(nonce.error()));
  }
  auto cipher = cipher_for(secret_text);
  if (!cipher) {
    return fail(std::move(cipher.error()));
  }
  return open_decoded(*cipher, *nonce, ciphertext);
}

Result<std::string> agree_shared_secret(ByteView mac_private_scalar,
                                        std::string_view watch_public_key_b64) {
  auto watch_point = base64::decode_standard(watch_public_key_b64);
  if (!watch_point) {
    return fail(std::move(watch_point.error()));
  }
  auto shared = platform::p256_shared_x(mac_private_scalar, *watch_point);
  if (!shared) {
    return fail(std::move(shared.error()));
  }
  // The x coordinate of a P-256 point has 32 bytes, so secret_key can read this text back as the
  // AES key.
  return base64::encode_url_safe(shared->view());
}

std::string encode_public_key(const platform::P256KeyPair& key_pair) {
  return base64::encode_standard(key_pair.public_key);
}

std::string encode_private_scalar(const platform::P256KeyPair& key_pair) {
  return base64::encode_url_safe(key_pair.private_scalar.view());
}

Result<SecretBytes> decode_private_scalar(std::string_view text) {
  auto decoded = base64::decode_url_safe(text);
  if (!decoded) {
    return fail(std::move(decoded.error()));
  }
  return SecretBytes(std::move(*decoded));
}

}  // namespace halvorine::relay

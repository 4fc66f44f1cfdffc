#include "relay/sealing.h"

#include "common/base64.h"

namespace halvorine::relay {

Result<SecretBytes> secret_key(std::string_view secret_text) {
  auto decoded = base64::decode_url_safe(secret_text);
  if (!decoded) {
    return fail(std::move(decoded.error()));
  }
  SecretBytes key(std::move(*decoded));
  if (key.size() != platform::kAesKeySize) {
    return fail("Invalid pairing secret");
  }
  return key;
}

Result<SealedValue> seal_with_secret(std::string_view secret_text, const json::Json& value) {
  auto key = secret_key(secret_text);
  if (!key) {
    return fail(std::move(key.error()));
  }
  auto nonce = platform::random_bytes(platform::kGcmNonceSize);
  if (!nonce) {
    return fail(std::move(nonce.error()));
  }
  const std::string plaintext = json::dump(value);
  auto ciphertext = platform::aes256gcm_seal(key->view(), *nonce, as_bytes(plaintext));
  if (!ciphertext) {
    return fail(std::move(ciphertext.error()));
  }
  return SealedValue{base64::encode_standard(*nonce), base64::encode_standard(*ciphertext)};
}

Result<json::Json> open_with_secret(std::string_view secret_text, std::string_view nonce_text,
                                    std::string_view ciphertext_text) {
  auto nonce = base64::decode_standard(nonce_text);
  if (!nonce) {
    return fail(std::move(nonce.error()));
  }
  auto ciphertext = base64::decode_standard(ciphertext_text);
  if (!ciphertext) {
    return fail(std::move(ciphertext.error()));
  }
  if (nonce->size() != platform::kGcmNonceSize) {
    return fail("Invalid envelope nonce");
  }
  auto key = secret_key(secret_text);
  if (!key) {
    return fail(std::move(key.error()));
  }
  auto plaintext = platform::aes256gcm_open(key->view(), *nonce, *ciphertext);
  if (!plaintext) {
    return fail("Envelope authentication failed");
  }
  return json::parse(as_text(*plaintext));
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

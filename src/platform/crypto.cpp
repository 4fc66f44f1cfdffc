/*
 * Wraps OpenSSL for random bytes, AES-256-GCM and P-256 key agreement, turning its return codes
 * into results with short, fixed error texts. The one-shot seal and open functions check sizes,
 * set up a cipher for the key and hand over to its seal or open, which run the same begin, update
 * and end steps that callers may drive themselves. Those steps share one context, so their order
 * matters. Key agreement checks the raw bytes first, then imports both keys and derives. OpenSSL
 * objects are held by owning pointers, so an early return leaks nothing.
 */
#include "platform/crypto.h"

#include <algorithm>
#include <array>
#include <climits>
#include <memory>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/params.h>
#include <openssl/rand.h>

namespace halvorine::platform {
namespace {

// Makes a deleter type out of a C free function. The function is part of the type, so the owning
// pointers need no stored function pointer.
template <auto Free>
struct Deleter {
  template <class T>
  void operator()(T* pointer) const {
    Free(pointer);
  }
};

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, Deleter<EVP_CIPHER_CTX_free>>;
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using KeyContext = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX_free>>;
using ParamBuilder = std::unique_ptr<OSSL_PARAM_BLD, Deleter<OSSL_PARAM_BLD_free>>;
// Built parameters keep secret numbers in a region that OSSL_PARAM_free clears.
using Params = std::unique_ptr<OSSL_PARAM, Deleter<OSSL_PARAM_free>>;
using SecretNumber = std::unique_ptr<BIGNUM, Deleter<BN_clear_free>>;

constexpr char kCryptoError[] = "crypto error";
constexpr char kAuthenticationFailed[] = "authentication failed";
constexpr char kCurveName[] = "prime256v1";
constexpr std::size_t kP256CompressedPointSize = 33;

// The order n of the P-256 group, big-endian; a private scalar must lie in 1..n-1.
constexpr std::array<std::uint8_t, kP256ScalarSize> kP256Order = {
    0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xBC, 0xE6, 0xFA, 0xAD, 0xA7, 0x17, 0x9E, 0x84, 0xF3, 0xB9, 0xCA, 0xC2, 0xFC, 0x63, 0x25, 0x51};

// Both numbers are big-endian and equally long, so comparing them byte by byte from the front
// orders them by value. A scalar equal to the order is refused; one that ends in 0x50 instead of
// 0x51 is the largest accepted.
bool is_valid_scalar(ByteView scalar) {
  if (scalar.size() != kP256ScalarSize) {
    return false;
  }
  const bool is_zero =
      std::all_of(scalar.begin(), scalar.end(), [](auto byte) { return byte == 0; });
  return !is_zero && std::lexicographical_compare(scalar.begin(), scalar.end(), kP256Order.begin(),
                                                  kP256Order.end());
}

// Only the plain SEC1 forms; OpenSSL would also take the hybrid 0x06/0x07 encodings.
bool has_sec1_point_shape(ByteView point) {
  if (point.empty()) {
    return false;
  }
  if (point[0] == 0x04) {
    return point.size() == kP256UncompressedPointSize;
  }
  if (point[0] == 0x02 || point[0] == 0x03) {
    return point.size() == kP256CompressedPointSize;
  }
  return false;
}

// The selection tells OpenSSL which parts to expect: the public key alone, or a key pair. Null is
// returned on failure, and the parameters need to live only for this call.
Key key_from_params(const OSSL_PARAM* params, int selection) {
  KeyContext context(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  EVP_PKEY* key = nullptr;
  if (!context || EVP_PKEY_fromdata_init(context.get()) != 1 ||
      EVP_PKEY_fromdata(context.get(), &key, selection, const_cast<OSSL_PARAM*>(params)) != 1) {
    return nullptr;
  }
  return Key(key);
}

// The parameters borrow the caller's bytes instead of copying them, so they must not outlive this
// call. A length of 0 makes OpenSSL measure the curve name itself.
Key import_public_key(ByteView point) {
  const OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, const_cast<char*>(kCurveName),
                                       0),
      OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY,
                                        const_cast<std::uint8_t*>(point.data()), point.size()),
      OSSL_PARAM_construct_end()};
  return key_from_params(params, EVP_PKEY_PUBLIC_KEY);
}

// The key has no public half; ECDH needs only the scalar.
Key import_private_key(ByteView scalar) {
  // A number from BN_secure_new carries the secure flag, which makes the builder put it in the
  // region that is cleared on release. A plain BN_new would lose that.
  SecretNumber number(BN_secure_new());
  if (!number ||
      BN_bin2bn(scalar.data(), static_cast<int>(scalar.size()), number.get()) == nullptr) {
    return nullptr;
  }
  ParamBuilder builder(OSSL_PARAM_BLD_new());
  if (!builder ||
      OSSL_PARAM_BLD_push_utf8_string(builder.get(), OSSL_PKEY_PARAM_GROUP_NAME, kCurveName, 0) !=
          1 ||
      OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_PRIV_KEY, number.get()) != 1) {
    return nullptr;
  }
  // The builder only refers to the number until this call copies it, so the number must still be
  // alive here.
  Params params(OSSL_PARAM_BLD_to_param(builder.get()));
  if (!params) {
    return nullptr;
  }
  return key_from_params(params.get(), EVP_PKEY_KEYPAIR);
}

// OpenSSL takes these lengths as int, and a larger size would change its value in the cast.
// Callers test this before they cast.
bool fits_in_int(std::size_t size) {
  return size <= static_cast<std::size_t>(INT_MAX);
}

}  // namespace

Status fill_random(std::span<std::uint8_t> bytes) {
  if (!fits_in_int(bytes.size()) ||
      (!bytes.empty() && RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)) {
    return fail("secure random source failed");
  }
  return {};
}

Result<Bytes> random_bytes(std::size_t count) {
  // Checked before the allocation, so that an absurd count gives an error instead of an attempt to
  // reserve the memory.
  if (!fits_in_int(count)) {
    return fail("secure random source failed");
  }
  Bytes bytes(count);
  if (auto filled = fill_random(bytes); !filled) {
    return fail(filled.error());
  }
  return bytes;
}

Result<SecretBytes> random_secret(std::size_t count) {
  if (!fits_in_int(count)) {
    return fail("secure random source failed");
  }
  SecretBytes secret(count);
  // RAND_priv_bytes draws from a generator kept apart from the one behind RAND_bytes, so public
  // output such as nonces does not come from the same state as secrets.
  if (count > 0 && RAND_priv_bytes(secret.data(), static_cast<int>(count)) != 1) {
    return fail("secure random source failed");
  }
  return secret;
}

void AesGcm::ContextFree::operator()(evp_cipher_ctx_st* context) const {
  EVP_CIPHER_CTX_free(context);
}

// Sets the key once without a nonce. The direction given here is provisional, because each begin
// sets it again; GCM uses the same key schedule for both.
Result<AesGcm> AesGcm::with_key(ByteView key) {
  if (key.size() != kAesKeySize) {
    return fail("invalid AES-256-GCM key or nonce length");
  }
  CipherContext context(EVP_CIPHER_CTX_new());
  if (!context ||
      EVP_CipherInit_ex2(context.get(), EVP_aes_256_gcm(), key.data(), nullptr, 1, nullptr) != 1) {
    return fail("encryption failed");
  }
  return AesGcm(context.release());
}

// Starts a new message and drops whatever state the previous one left in the context. When
// sealing, the caller must never repeat a nonce under the same key: GCM loses both secrecy and
// authenticity then.
Status AesGcm::begin(ByteView nonce, bool sealing) {
  if (nonce.size() != kGcmNonceSize) {
    return fail("invalid AES-256-GCM key or nonce length");
  }
  // The key stays as it was set; only the direction and the nonce change.
  if (EVP_CipherInit_ex2(context_.get(), nullptr, nullptr, nonce.data(), sealing ? 1 : 0,
                         nullptr) != 1) {
    return fail(sealing ? "encryption failed" : kAuthenticationFailed);
  }
  return {};
}

Status AesGcm::begin_seal(ByteView nonce) {
  return begin(nonce, true);
}
Status AesGcm::begin_open(ByteView nonce) {
  return begin(nonce, false);
}

// GCM works as a stream, so each call writes exactly as many bytes as it reads and a caller with
// several pieces advances its output by the input size. While opening, these bytes are
// unauthenticated until end_open succeeds.
Status AesGcm::update(ByteView input, std::uint8_t* out) {
  if (!fits_in_int(input.size())) {
    return fail("plaintext too long");
  }
  int written = 0;
  if (!input.empty() && EVP_CipherUpdate(context_.get(), out, &written, input.data(),
                                         static_cast<int>(input.size())) != 1) {
    return fail("encryption failed");
  }
  return {};
}

// The tag exists only after the final step, so the two calls cannot be swapped. GCM has no padding
// and the final step writes no bytes; the one-byte array merely gives it a valid pointer.
Status AesGcm::end_seal(std::span<std::uint8_t, kGcmTagSize> tag) {
  auto* context = context_.get();
  int final_written = 0;
  std::uint8_t none[1];
  if (EVP_CipherFinal_ex(context, none, &final_written) != 1 ||
      EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_AEAD_GET_TAG, kGcmTagSize, tag.data()) != 1) {
    return fail("encryption failed");
  }
  return {};
}

// The expected tag must be set before the final step, since that step does the comparison. A
// failure here means that everything update has written for this message must be discarded.
Status AesGcm::end_open(ByteView tag) {
  auto* context = context_.get();
  // The tag API takes a writable pointer although it only reads it.
  std::array<std::uint8_t, kGcmTagSize> expected{};
  if (tag.size() != kGcmTagSize) {
    return fail(kAuthenticationFailed);
  }
  std::copy_n(tag.begin(), kGcmTagSize, expected.begin());
  int final_written = 0;
  std::uint8_t none[1];
  if (EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_AEAD_SET_TAG, kGcmTagSize, expected.data()) != 1 ||
      EVP_CipherFinal_ex(context, none, &final_written) != 1) {
    return fail(kAuthenticationFailed);
  }
  return {};
}

// The tag goes directly behind the ciphertext: 100 bytes of plaintext fill 116 bytes of output.
Status AesGcm::seal(ByteView nonce, ByteView plaintext, std::uint8_t* out) {
  if (!fits_in_int(plaintext.size())) {
    return fail("plaintext too long");
  }
  if (auto begun = begin_seal(nonce); !begun) {
    return begun;
  }
  if (auto updated = update(plaintext, out); !updated) {
    return updated;
  }
  return end_seal(std::span<std::uint8_t, kGcmTagSize>(out + plaintext.size(), kGcmTagSize));
}

// Splits the input from its end: 116 bytes are 100 of ciphertext and 16 of tag. Every failure
// gives the same error text, so the caller cannot tell a bad nonce length from a bad tag.
Status AesGcm::open(ByteView nonce, ByteView ciphertext_and_tag, std::uint8_t* out) {
  if (ciphertext_and_tag.size() < kGcmTagSize || !fits_in_int(ciphertext_and_tag.size())) {
    return fail(kAuthenticationFailed);
  }
  const std::size_t ciphertext_size = ciphertext_and_tag.size() - kGcmTagSize;
  // Read before `out` may write over it.
  std::array<std::uint8_t, kGcmTagSize> tag{};
  std::copy_n(ciphertext_and_tag.begin() + ciphertext_size, kGcmTagSize, tag.begin());
  Status opened = begin_open(nonce);
  if (opened) {
    opened = update(ciphertext_and_tag.first(ciphertext_size), out);
  }
  if (opened) {
    opened = end_open(tag);
  }
  if (!opened) {
    // Nothing of an unauthenticated plaintext may leave this function.
    OPENSSL_cleanse(out, ciphertext_size);
    return fail(kAuthenticationFailed);
  }
  return {};
}

// Sets up the key schedule anew on each call; for many messages under one key, a kept AesGcm
// avoids that cost.
Result<Bytes> aes256gcm_seal(ByteView key, ByteView nonce, ByteView plaintext) {
  if (key.size() != kAesKeySize || nonce.size() != kGcmNonceSize) {
    return fail("invalid AES-256-GCM key or nonce length");
  }
  if (!fits_in_int(plaintext.size())) {
    return fail("plaintext too long");
  }
  auto cipher = AesGcm::with_key(key);
  if (!cipher) {
    return fail("encryption failed");
  }
  Bytes output(plaintext.size() + kGcmTagSize);
  if (!cipher->seal(nonce, plaintext, output.data())) {
    return fail("encryption failed");
  }
  return output;
}

Result<Bytes> aes256gcm_open(ByteView key, ByteView nonce, ByteView ciphertext_and_tag) {
  if (key.size() != kAesKeySize || nonce.size() != kGcmNonceSize) {
    return fail("invalid AES-256-GCM key or nonce length");
  }
  if (ciphertext_and_tag.size() < kGcmTagSize || !fits_in_int(ciphertext_and_tag.size())) {
    return fail(kAuthenticationFailed);
  }
  auto cipher = AesGcm::with_key(key);
  if (!cipher) {
    return fail(kAuthenticationFailed);
  }
  // An input of exactly 16 bytes is a tag alone. It gives an empty plaintext, but only if the tag
  // verifies.
  Bytes plaintext(ciphertext_and_tag.size() - kGcmTagSize);
  if (!cipher->open(nonce, ciphertext_and_tag, plaintext.data())) {
    return fail(kAuthenticationFailed);
  }
  return plaintext;
}

Result<P256KeyPair> p256_generate() {
  Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  if (!key) {
    return fail(kCryptoError);
  }
  P256KeyPair pair;
  std::size_t public_size = 0;
  // The point is accepted only in the 65-byte form starting with 0x04, which fills the fixed array
  // exactly. Any other length or form ends in an error.
  if (EVP_PKEY_get_octet_string_param(key.get(), OSSL_PKEY_PARAM_PUB_KEY, pair.public_key.data(),
                                      pair.public_key.size(), &public_size) != 1 ||
      public_size != kP256UncompressedPointSize || pair.public_key[0] != 0x04) {
    return fail(kCryptoError);
  }
  BIGNUM* raw_scalar = nullptr;
  if (EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_PRIV_KEY, &raw_scalar) != 1) {
    return fail(kCryptoError);
  }
  // OpenSSL allocated this number for the caller, so it is owned from here on and wiped when
  // released.
  SecretNumber scalar(raw_scalar);
  pair.private_scalar = SecretBytes(kP256ScalarSize);
  // Pads with leading zeros to 32 bytes. A scalar whose top byte is zero would otherwise come out
  // shorter and fail the length check in p256_shared_x.
  if (BN_bn2binpad(scalar.get(), pair.private_scalar.data(), kP256ScalarSize) !=
      static_cast<int>(kP256ScalarSize)) {
    return fail(kCryptoError);
  }
  return pair;
}

// The shape checks come before any import, so malformed input never reaches OpenSSL. The result is
// the raw coordinate, with no key derivation applied.
Result<SecretBytes> p256_shared_x(ByteView private_scalar, ByteView peer_public_key) {
  if (!is_valid_scalar(private_scalar) || !has_sec1_point_shape(peer_public_key)) {
    return fail(kCryptoError);
  }
  Key peer = import_public_key(peer_public_key);
  Key own = import_private_key(private_scalar);
  if (!peer || !own) {
    return fail(kCryptoError);
  }
  KeyContext context(EVP_PKEY_CTX_new_from_pkey(nullptr, own.get(), nullptr));
  // The last argument makes OpenSSL validate the peer's key. Without it, a point off the curve
  // could yield a result that reveals something about the private scalar.
  if (!context || EVP_PKEY_derive_init(context.get()) != 1 ||
      EVP_PKEY_derive_set_peer_ex(context.get(), peer.get(), 1) != 1) {
    return fail(kCryptoError);
  }
  // ECDH yields the X coordinate itself, already padded to the field size.
  SecretBytes shared(kAesKeySize);
  // Holds the buffer's capacity on the way in and the written length on the way out, which must
  // again be 32.
  std::size_t shared_size = shared.size();
  if (EVP_PKEY_derive(context.get(), shared.data(), &shared_size) != 1 ||
      shared_size != kAesKeySize) {
    return fail(kCryptoError);
  }
  return shared;
}

}  // namespace halvorine::platform

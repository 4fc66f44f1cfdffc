/*
 * Checks the sealed link between Mac and watch from pairing to message: key agreement yields a
 * text secret, the secret becomes a 32-byte key, and that key seals JSON into a nonce and a
 * ciphertext, both in Base64. Most refusals are compared by their exact error text, which also
 * fixes the order in which the checks run. Envelopes built directly with AES-GCM stand beside
 * those from the sealing functions, so opening is tested on plaintexts that sealing would not
 * produce. The tests share one fixed key, once as bytes and once as text.
 */
#include "relay/sealing.h"

#include <gtest/gtest.h>

#include <set>

#include "common/base64.h"

namespace halvorine::relay {
namespace {

// Each byte is 7 more than the one before, modulo 256: from 0x11 the bytes run 17, 24, 31 and so
// on. Neighbours differ, so a shifted or reordered key cannot pass for the right one.
Bytes key_bytes(std::size_t size, std::uint8_t first = 0x11) {
  Bytes bytes(size);
  for (std::size_t index = 0; index < size; ++index) {
    bytes[index] = static_cast<std::uint8_t>(first + index * 7);
  }
  return bytes;
}

// This is the text form of the key that seal_raw uses, so envelopes made there open with it. 32
// bytes give 43 characters without padding.
const std::string kSecret = base64::encode_url_safe(key_bytes(32));
// The key has the right form and length but differs from kSecret in its bytes, so it gets as far
// as authentication.
const std::string kOtherWatchSecret = base64::encode_url_safe(key_bytes(32, 0x12));

// An envelope sealed by hand, so the tests control the plaintext and every byte.
struct Envelope {
  std::string nonce;
  std::string ciphertext;
};

// With key and nonce fixed, the same plaintext gives the same envelope each time. The plaintext
// need not be JSON.
Envelope seal_raw(std::string_view plaintext, const Bytes& nonce = Bytes(12, 0x5A)) {
  const auto sealed = platform::aes256gcm_seal(key_bytes(32), nonce, as_bytes(plaintext));
  return {base64::encode_standard(nonce), base64::encode_standard(*sealed)};
}

TEST(SecretKey, AcceptsOnlyCanonical32ByteKeys) {
  const auto key = secret_key(kSecret);
  ASSERT_TRUE(key.has_value()) << key.error();
  EXPECT_EQ(Bytes(key->view().begin(), key->view().end()), key_bytes(32));

  // Three bytes of 0xFB split into the six-bit values 62, 63, 47 and 59, written "+/v7" in the
  // standard alphabet. The text therefore starts with "+", character code 43, which the URL
  // alphabet lacks. Cutting it to 43 characters drops the padding, so the symbol is the only fault
  // left.
  const std::string standard_alphabet = base64::encode_standard(Bytes(32, 0xFB));
  const std::pair<std::string, std::string> cases[] = {
      {kSecret + "=", "Invalid padding"},
      {base64::encode_standard(Bytes(32)), "Invalid padding"},
      {standard_alphabet.substr(0, 43), "Invalid symbol 43, offset 0."},
      {base64::encode_url_safe(key_bytes(31)), "Invalid pairing secret"},
      {base64::encode_url_safe(key_bytes(33)), "Invalid pairing secret"},
      {"", "Invalid pairing secret"},
  };
  for (const auto& [text, error] : cases) {
    SCOPED_TRACE(text);
    const auto refused = secret_key(text);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), error);
  }
}

TEST(SealWithSecret, SealsCompactJsonUnderAFreshNonceEachTime) {
  const json::Json value = {{"reply",
                             "Gr\xC3\xBC\xC3\x9F"
                             "e"},
                            {"jobId", 7},
                            {"list", {1, 2}}};
  const auto first = seal_with_secret(kSecret, value);
  const auto second = seal_with_secret(kSecret, value);
  ASSERT_TRUE(first.has_value() && second.has_value());
  // A nonce of 12 bytes encodes to exactly 16 characters with no padding.
  EXPECT_EQ(first->nonce.size(), 16u);
  EXPECT_NE(first->nonce, second->nonce);
  EXPECT_NE(first->ciphertext, second->ciphertext);
  EXPECT_EQ(open_with_secret(kSecret, first->nonce, first->ciphertext), value);
  EXPECT_EQ(open_with_secret(kSecret, second->nonce, second->ciphertext), value);

  // The plaintext is the compact text with the tag after it.
  const auto plaintext =
      platform::aes256gcm_open(key_bytes(32), *base64::decode_standard(first->nonce),
                               *base64::decode_standard(first->ciphertext));
  ASSERT_TRUE(plaintext.has_value());
  // The keys come out sorted although "reply" was written first, and the umlaut stays as raw UTF-8
  // instead of an escape.
  EXPECT_EQ(as_text(*plaintext), R"({"jobId":7,"list":[1,2],"reply":"Grüße"})");
}

// The top level need not be an object: strings, numbers, null and arrays pass through as well.
TEST(SealWithSecret, OpensAnyJsonValue) {
  for (const json::Json& value : {json::Json("just text"), json::Json(42), json::Json(nullptr),
                                  json::Json::array({"a", {{"b", true}}})}) {
    SCOPED_TRACE(value.dump());
    const auto sealed = seal_with_secret(kSecret, value);
    ASSERT_TRUE(sealed.has_value());
    EXPECT_EQ(open_with_secret(kSecret, sealed->nonce, sealed->ciphertext), value);
  }
}

TEST(SealingKey, ServesManyMessagesOfAnySizeAndSurvivesRefusals) {
  auto key = SealingKey::from_secret(kSecret);
  ASSERT_TRUE(key.has_value()) << key.error();
  const Envelope foreign = seal_raw(R"({"kind":"stop_all"})");
  Envelope altered = foreign;
  // Swapping the first character for another letter of the alphabet keeps the Base64 valid and
  // changes only the top bits of the first byte, so the refusal must come from authentication and
  // not from the decoder.
  altered.ciphertext[0] = altered.ciphertext[0] == 'A' ? 'B' : 'A';
  // The sizes go up and down so that anything left over from a longer message would show in the
  // shorter one after it.
  for (const std::size_t size : {10, 3000, 1, 200}) {
    SCOPED_TRACE(size);
    const json::Json value = {{"reply", std::string(size, 'r')}, {"n", size}};
    const auto sealed = key->seal(value);
    ASSERT_TRUE(sealed.has_value()) << sealed.error();
    EXPECT_EQ(open_with_secret(kSecret, sealed->nonce, sealed->ciphertext), value);
    EXPECT_EQ(key->open(sealed->nonce, sealed->ciphertext), value);
    EXPECT_EQ(key->open(altered.nonce, altered.ciphertext).error(),
              "Envelope authentication failed");
    // "AAAA" is valid Base64 but decodes to 3 bytes, so the length check refuses it.
    EXPECT_EQ(key->open("AAAA", sealed->ciphertext).error(), "Invalid envelope nonce");
    // An envelope sealed outside this key object still opens right after two refusals, in every
    // round.
    EXPECT_EQ(key->open(foreign.nonce, foreign.ciphertext), json::Json({{"kind", "stop_all"}}));
  }
  EXPECT_EQ(SealingKey::from_secret(kSecret + "=").error(), "Invalid padding");
}

TEST(SealingKey, NeverUsesANonceTwiceAcrossItsRandomDraws) {
  auto key = SealingKey::from_secret(kSecret);
  ASSERT_TRUE(key.has_value()) << key.error();
  std::set<std::string> nonces;
  for (int message = 0; message < 300; ++message) {  // several draws of nonces
    const auto sealed = key->seal(message);
    ASSERT_TRUE(sealed.has_value()) << sealed.error();
    // insert reports false in second when the nonce was already in the set, so one repeat among
    // the 300 messages fails here.
    EXPECT_TRUE(nonces.insert(sealed->nonce).second) << message;
    ASSERT_EQ(open_with_secret(kSecret, sealed->nonce, sealed->ciphertext), json::Json(message));
  }
}

TEST(SealWithSecret, RefusesToSealUnderAMalformedKey) {
  EXPECT_EQ(seal_with_secret(base64::encode_url_safe(key_bytes(31)), 1).error(),
            "Invalid pairing secret");
  EXPECT_EQ(seal_with_secret(kSecret + "=", 1).error(), "Invalid padding");
}

// The cases fix this order: decode the nonce, decode the ciphertext, check the nonce length, check
// the key, authenticate. Many cases carry a later fault as well, and the expected text shows which
// check came first.
TEST(OpenWithSecret, ChecksTheEnvelopeBeforeTheKey) {
  const Envelope good = seal_raw(R"({"kind":"stop_all"})");
  // The 19 bytes of plaintext and the 16-byte tag make 35 bytes, which end in one "=". The case
  // without padding cuts at that sign and needs it to be there.
  ASSERT_TRUE(good.ciphertext.ends_with("="));
  const std::string eight_byte_nonce = base64::encode_standard(Bytes(8, 1));
  const std::string bad_key = kSecret + "=";
  const std::string short_key = base64::encode_url_safe(key_bytes(31));

  struct Case {
    const char* name;
    std::string secret;
    std::string nonce;
    std::string ciphertext;
    std::string error;
  };
  // In the first case nonce, ciphertext and key are all bad, yet the error names the "-" in the
  // nonce, code 45 at offset 15. In the third case the nonce is also too short, but the
  // undecodable "%" is reported before its length.
  const Case cases[] = {
      {"nonce not standard Base64", bad_key, "AAAAAAAAAAAAAAA-", "%",
       "Invalid symbol 45, offset 15."},
      {"nonce without padding", bad_key, "AAAAAAAAAAA", "%", "Invalid padding"},
      {"ciphertext not standard Base64", bad_key, eight_byte_nonce, "%",
       "Invalid symbol 37, offset 0."},
      {"ciphertext without padding", kSecret, good.nonce,
       good.ciphertext.substr(0, good.ciphertext.find('=')), "Invalid padding"},
      {"nonce of 8 bytes", bad_key, eight_byte_nonce, good.ciphertext, "Invalid envelope nonce"},
      {"missing nonce", bad_key, "", good.ciphertext, "Invalid envelope nonce"},
      {"nonce of 16 bytes", kSecret, base64::encode_standard(Bytes(16)), good.ciphertext,
       "Invalid envelope nonce"},
      {"padded key", bad_key, good.nonce, good.ciphertext, "Invalid padding"},
      {"31-byte key", short_key, good.nonce, good.ciphertext, "Invalid pairing secret"},
      {"another watch's key", kOtherWatchSecret, good.nonce, good.ciphertext,
       "Envelope authentication failed"},
      {"empty ciphertext", kSecret, good.nonce, "", "Envelope authentication failed"},
      {"ciphertext shorter than the tag", kSecret, good.nonce, base64::encode_standard(Bytes(15)),
       "Envelope authentication failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto opened = open_with_secret(c.secret, c.nonce, c.ciphertext);
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error(), c.error);
  }
}

TEST(OpenWithSecret, RefusesEveryAlteredByte) {
  const Envelope good = seal_raw(R"({"kind":"status"})");
  const Bytes sealed = *base64::decode_standard(good.ciphertext);
  // The 17 bytes of plaintext and the 16-byte tag give 33 positions, so the loop alters the tag as
  // well as the encrypted text.
  for (std::size_t index = 0; index < sealed.size(); ++index) {
    // Starting from a fresh copy keeps exactly one byte wrong per round.
    Bytes altered = sealed;
    altered[index] ^= 0x40;
    const auto opened = open_with_secret(kSecret, good.nonce, base64::encode_standard(altered));
    ASSERT_FALSE(opened.has_value()) << "byte " << index;
    EXPECT_EQ(opened.error(), "Envelope authentication failed");
  }
  Bytes nonce = *base64::decode_standard(good.nonce);
  // The nonce is not part of the ciphertext, but changing its last byte must break authentication
  // too.
  nonce[11] ^= 0x01;
  EXPECT_EQ(open_with_secret(kSecret, base64::encode_standard(nonce), good.ciphertext).error(),
            "Envelope authentication failed");
}

TEST(OpenWithSecret, PassesOnTheJsonReadersError) {
  for (std::string_view plaintext : {"", "not json", R"({"a":1)"}) {
    SCOPED_TRACE(plaintext);
    const Envelope envelope = seal_raw(plaintext);
    const auto opened = open_with_secret(kSecret, envelope.nonce, envelope.ciphertext);
    ASSERT_FALSE(opened.has_value());
    // These envelopes authenticate, so the failure comes from the JSON step. Comparing with
    // json::parse on the same text avoids fixing the parser's wording here.
    EXPECT_EQ(opened.error(), json::parse(plaintext).error());
  }
}

TEST(KeyAgreement, EncodesKeysAndAgreesFromBothSides) {
  auto mac = platform::p256_generate();
  auto watch = platform::p256_generate();
  ASSERT_TRUE(mac.has_value() && watch.has_value());

  const std::string mac_public = encode_public_key(*mac);
  // An uncompressed P-256 point is 65 bytes: a form byte and two coordinates of 32. That makes 88
  // characters, one of them padding.
  EXPECT_EQ(mac_public.size(), 88u);
  const std::string kept_scalar = encode_private_scalar(*mac);
  EXPECT_EQ(kept_scalar.size(), 43u);
  const auto restored = decode_private_scalar(kept_scalar);
  ASSERT_TRUE(restored.has_value());

  // A pending pairing completes later from the kept scalar alone.
  const auto mac_side = agree_shared_secret(restored->view(), encode_public_key(*watch));
  const auto watch_side = agree_shared_secret(watch->private_scalar.view(), mac_public);
  ASSERT_TRUE(mac_side.has_value()) << mac_side.error();
  ASSERT_TRUE(watch_side.has_value()) << watch_side.error();
  // Each side combines its own scalar with the other's public key, and both must reach the same
  // text, which secret_key then has to accept as it stands.
  EXPECT_EQ(*mac_side, *watch_side);
  EXPECT_EQ(mac_side->size(), 43u);
  EXPECT_TRUE(secret_key(*mac_side).has_value());
}

TEST(KeyAgreement, ReportsDecoderAndPointErrors) {
  auto mac = platform::p256_generate();
  ASSERT_TRUE(mac.has_value());
  const ByteView scalar = mac->private_scalar.view();
  Bytes hybrid(mac->public_key.begin(), mac->public_key.end());
  // The hybrid point form starts with 6 or 7 by the parity of y, whose lowest bit is in byte 64; a
  // last byte of 0x35 gives 7. The point stays consistent, so it is the form itself that is
  // refused.
  hybrid[0] = 0x06 | (hybrid[64] & 1);

  EXPECT_EQ(agree_shared_secret(scalar, "BAAA-").error(), "Invalid symbol 45, offset 4.");
  // Character 88 is the padding sign, so dropping it leaves the encoded point whole but unpadded.
  const std::string unpadded = encode_public_key(*mac).substr(0, 87);
  EXPECT_EQ(agree_shared_secret(scalar, unpadded).error(), "Invalid padding");
  EXPECT_EQ(agree_shared_secret(scalar, base64::encode_standard(hybrid)).error(), "crypto error");
  EXPECT_EQ(agree_shared_secret(scalar, "").error(), "crypto error");
  EXPECT_EQ(agree_shared_secret(Bytes(31, 1), encode_public_key(*mac)).error(), "crypto error");

  EXPECT_EQ(decode_private_scalar("AAAA=").error(), "Invalid padding");
}

}  // namespace
}  // namespace halvorine::relay

/*
 * Checks AES-256-GCM, random bytes and P-256 key agreement against published answers, and checks
 * that bad input is refused. Test data is written as hex and turned into bytes by small helpers.
 * GCM is tested twice, through the one-shot functions and through a reusable AesGcm object that
 * seals in pieces and opens in place. Key agreement is tested with a known pair, with malformed
 * inputs and with freshly generated keys, where both sides must reach the same value.
 */
#include "platform/crypto.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

namespace halvorine::platform {
namespace {

// Takes two digits at a time, so "0aff" gives the bytes 10 and 255. An odd last digit is dropped,
// and std::stoi throws if a pair does not start with a hex digit. Comparing index + 1 with the
// size avoids subtracting from an unsigned zero when the text is empty.
Bytes from_hex(std::string_view hex) {
  Bytes bytes;
  for (std::size_t index = 0; index + 1 < hex.size(); index += 2) {
    bytes.push_back(
        static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(index, 2)), nullptr, 16)));
  }
  return bytes;
}

// Makes an owning copy, so that a view can be compared with Bytes.
Bytes copy_of(ByteView view) {
  return Bytes(view.begin(), view.end());
}

// All values but the name are hex. The sealed form is the ciphertext followed by the 16-byte tag,
// so the empty plaintext seals to the tag alone and one block of 16 bytes seals to 32.
struct GcmVector {
  const char* name;
  std::string key;
  std::string nonce;
  std::string plaintext;
  std::string sealed;
};

// AES-256 cases 13 to 15 of the published GCM test vectors (no associated data).
const GcmVector kGcmVectors[] = {
    {"empty", std::string(64, '0'), std::string(24, '0'), "", "530f8afbc74536b9a963b4f1c4cb738b"},
    {"one block", std::string(64, '0'), std::string(24, '0'), std::string(32, '0'),
     "cea7403d4d606b6e074ec5d3baf39d18d0d1c8a799996bf0265b98b5d48ab919"},
    {"four blocks", "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308",
     "cafebabefacedbaddecaf888",
     "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
     "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255",
     "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa"
     "8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662898015ad"
     "b094dac5d93471bdec1a502270e3cc6c"},
};

TEST(Aes256Gcm, MatchesKnownAnswersBothWays) {
  for (const auto& vector : kGcmVectors) {
    SCOPED_TRACE(vector.name);
    const Bytes key = from_hex(vector.key);
    const Bytes nonce = from_hex(vector.nonce);
    const auto sealed = aes256gcm_seal(key, nonce, from_hex(vector.plaintext));
    ASSERT_TRUE(sealed.has_value()) << sealed.error();
    EXPECT_EQ(*sealed, from_hex(vector.sealed));
    const auto opened = aes256gcm_open(key, nonce, from_hex(vector.sealed));
    ASSERT_TRUE(opened.has_value()) << opened.error();
    EXPECT_EQ(*opened, from_hex(vector.plaintext));
  }
}

TEST(Aes256Gcm, RefusesAlteredShortOrWronglyKeyedInput) {
  // The longest vector: 64 bytes of ciphertext and 16 of tag, 80 in all.
  const GcmVector& vector = kGcmVectors[2];
  const Bytes key = from_hex(vector.key);
  const Bytes nonce = from_hex(vector.nonce);
  const Bytes sealed = from_hex(vector.sealed);

  // Flips one bit in every position in turn, so the ciphertext (bytes 0 to 63) and the tag (64 to
  // 79) are both covered.
  for (std::size_t index = 0; index < sealed.size(); ++index) {
    Bytes altered = sealed;
    altered[index] ^= 0x01;
    const auto opened = aes256gcm_open(key, nonce, altered);
    ASSERT_FALSE(opened.has_value()) << "byte " << index;
    EXPECT_EQ(opened.error(), "authentication failed");
  }
  // Fewer than 16 bytes cannot hold a tag. The error is the same as for altered data, so a caller
  // cannot tell the two apart.
  for (std::size_t size : {0, 1, 15}) {
    const auto opened = aes256gcm_open(key, nonce, ByteView(sealed).first(size));
    ASSERT_FALSE(opened.has_value()) << size << " bytes";
    EXPECT_EQ(opened.error(), "authentication failed");
  }
  Bytes other_key = key;
  other_key[31] ^= 0x80;
  Bytes other_nonce = nonce;
  other_nonce[0] ^= 0x80;
  EXPECT_EQ(aes256gcm_open(other_key, nonce, sealed).error(), "authentication failed");
  EXPECT_EQ(aes256gcm_open(key, other_nonce, sealed).error(), "authentication failed");
  // At 79 bytes the input still has room for a tag, so here the length alone does not rule it out.
  EXPECT_EQ(aes256gcm_open(key, nonce, ByteView(sealed).first(sealed.size() - 1)).error(),
            "authentication failed");
}

TEST(AesGcm, OneKeySealsAndOpensInPiecesAndInPlace) {
  const GcmVector& vector = kGcmVectors[2];
  const Bytes key = from_hex(vector.key);
  const Bytes nonce = from_hex(vector.nonce);
  const Bytes plaintext = from_hex(vector.plaintext);
  const Bytes sealed = from_hex(vector.sealed);
  // One object serves all rounds, so state left over from a seal or a failed open would show up in
  // the next round.
  auto cipher = AesGcm::with_key(key);
  ASSERT_TRUE(cipher.has_value()) << cipher.error();

  // Each round seals in pieces of one size, opens in place, then fails an altered open: the key
  // must serve every later round unchanged.
  for (const std::size_t piece : {1, 5, 16, 17, 64}) {
    SCOPED_TRACE(piece);
    // Sized for the ciphertext only, since each update writes its part at the offset it was read
    // from and the tag comes separately.
    Bytes out(plaintext.size());
    std::array<std::uint8_t, kGcmTagSize> tag{};
    ASSERT_TRUE(cipher->begin_seal(nonce));
    for (std::size_t at = 0; at < plaintext.size(); at += piece) {
      // The last part may be shorter: with pieces of 5, twelve full parts cover 60 bytes and the
      // last takes 4. Sizes 5 and 17 also make parts straddle the 16-byte cipher blocks.
      const ByteView part = ByteView(plaintext).subspan(at, std::min(piece, plaintext.size() - at));
      ASSERT_TRUE(cipher->update(part, out.data() + at));
    }
    ASSERT_TRUE(cipher->end_seal(tag));
    // Appending the tag gives the same layout as the one-shot result, whatever the piece size.
    out.insert(out.end(), tag.begin(), tag.end());
    EXPECT_EQ(out, sealed);

    Bytes in_place = sealed;
    // Input and output are the same buffer. Only the first 64 bytes are compared afterwards,
    // because the plaintext is shorter than the buffer by the tag.
    ASSERT_TRUE(cipher->open(nonce, in_place, in_place.data()));
    EXPECT_EQ(Bytes(in_place.begin(), in_place.begin() + plaintext.size()), plaintext);

    Bytes altered = sealed;
    // Rounds 1 to 17 alter the ciphertext; round 64 alters byte 64, the first of the tag.
    altered[piece % altered.size()] ^= 1;
    const auto refused = cipher->open(nonce, altered, altered.data());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "authentication failed");
    // Decryption writes to the buffer before the tag can be confirmed, so a refused open must
    // leave zeros there and not plaintext.
    EXPECT_TRUE(std::all_of(altered.begin(), altered.begin() + plaintext.size(),
                            [](std::uint8_t byte) { return byte == 0; }))
        << "an unauthenticated plaintext is wiped";
  }
}

// The sizes must be checked on each call. Sealing has no tag to compare, so in the first two
// checks the wrong size is the only reason to fail.
TEST(Aes256Gcm, RefusesKeysAndNoncesOfTheWrongSize) {
  const Bytes short_key(31);
  const Bytes nonce(kGcmNonceSize);
  EXPECT_FALSE(aes256gcm_seal(short_key, nonce, {}).has_value());
  EXPECT_FALSE(aes256gcm_seal(Bytes(kAesKeySize), Bytes(8), {}).has_value());
  EXPECT_FALSE(aes256gcm_open(short_key, nonce, Bytes(kGcmTagSize)).has_value());
}

TEST(RandomBytes, GivesTheRequestedCountOfFreshBytes) {
  const auto first = random_bytes(32);
  const auto second = random_bytes(32);
  ASSERT_TRUE(first.has_value() && second.has_value());
  EXPECT_EQ(first->size(), 32u);
  // Two honest draws of 32 bytes match with a chance of 1 in 2^256, so equality means the source
  // repeats itself.
  EXPECT_NE(*first, *second);
  // A count of zero succeeds with an empty result.
  EXPECT_EQ(random_bytes(0)->size(), 0u);
  const auto secret = random_secret(32);
  ASSERT_TRUE(secret.has_value());
  EXPECT_EQ(secret->size(), 32u);
}

// The first P-256 case of NIST's ECC CDH primitive test vectors.
const Bytes kPeerX = from_hex("700c48f77f56584c5cc632ca65640db91b6bacce3a4df6b42ce7cc838833d287");
const Bytes kPeerY = from_hex("db71e509e3fd9b060ddb20ba5c51dcc5948d46fbf640dfe0441782cab85fa4ac");
const Bytes kOwnScalar =
    from_hex("7d7dc5f71eb29ddaf80d6214632eeae03d9058af1fb6d22ed80badb62bc1a534");
const Bytes kSharedX = from_hex("46fc62106420ff012e54a434fbdd2d25ccc5852060561e68040dd7778997bd7b");
// The largest valid scalar; adding 1 to its last byte, 0x50, gives the group order without a
// carry.
const Bytes kOrderMinusOne =
    from_hex("ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632550");

// Joins the parts without checking them, so tests can build malformed encodings too. Leaving out y
// gives the compressed form.
Bytes point(std::uint8_t prefix, const Bytes& x, const Bytes& y = {}) {
  Bytes encoded{prefix};
  encoded.insert(encoded.end(), x.begin(), x.end());
  encoded.insert(encoded.end(), y.begin(), y.end());
  return encoded;
}

// The compressed form carries only x and the parity of y: prefix 0x02 means even, and this y ends
// in 0xac. Both forms name the same point and must give the same result.
TEST(P256, SharedXMatchesKnownAnswerForBothPointForms) {
  const Bytes uncompressed = point(0x04, kPeerX, kPeerY);
  const Bytes compressed = point(0x02, kPeerX);  // Y is even
  for (const Bytes& peer : {uncompressed, compressed}) {
    const auto shared = p256_shared_x(kOwnScalar, peer);
    ASSERT_TRUE(shared.has_value()) << shared.error();
    EXPECT_EQ(copy_of(shared->view()), kSharedX);
  }
  // 1 * Q and (n - 1) * Q = -Q share Q's X coordinate: the ends of the scalar range work.
  Bytes one(kP256ScalarSize);
  // Scalars are big-endian, so the last byte is the lowest and this is the number 1.
  one.back() = 1;
  EXPECT_EQ(copy_of(p256_shared_x(one, uncompressed)->view()), kPeerX);
  EXPECT_EQ(copy_of(p256_shared_x(kOrderMinusOne, compressed)->view()), kPeerX);
}

// Each case pairs a scalar with a point and spoils just one of them, so the refusal can be traced
// to that input.
TEST(P256, RefusesMalformedPointsAndScalars) {
  Bytes off_curve_y = kPeerY;
  // Changes the last byte of y from 0xac to 0xad; x still belongs to a point, but not with this y.
  off_curve_y.back() ^= 0x01;
  Bytes x_without_point(32);
  x_without_point.back() = 1;  // x = 1 has no square root on P-256
  Bytes zero(kP256ScalarSize);
  Bytes order = kOrderMinusOne;
  order.back() += 1;
  Bytes above_order(kP256ScalarSize, 0xFF);

  // The even hybrid form has the parity that its prefix claims, so it is refused for its form
  // alone. The 33-byte scalar is the valid one behind a zero byte: its value is unchanged and only
  // its length is wrong.
  const std::pair<const char*, std::pair<Bytes, Bytes>> cases[] = {
      {"hybrid even", {kOwnScalar, point(0x06, kPeerX, kPeerY)}},
      {"hybrid odd", {kOwnScalar, point(0x07, kPeerX, kPeerY)}},
      {"uncompressed too short",
       {kOwnScalar, point(0x04, kPeerX, Bytes(kPeerY.begin() + 1, kPeerY.end()))}},
      {"compressed prefix, uncompressed length", {kOwnScalar, point(0x02, kPeerX, kPeerY)}},
      {"uncompressed prefix, compressed length", {kOwnScalar, point(0x04, kPeerX)}},
      {"point at infinity", {kOwnScalar, Bytes{0x00}}},
      {"empty", {kOwnScalar, Bytes{}}},
      {"not on the curve", {kOwnScalar, point(0x04, kPeerX, off_curve_y)}},
      {"no point with that x", {kOwnScalar, point(0x02, x_without_point)}},
      {"zero scalar", {zero, point(0x04, kPeerX, kPeerY)}},
      {"scalar equal to the order", {order, point(0x04, kPeerX, kPeerY)}},
      {"scalar above the order", {above_order, point(0x04, kPeerX, kPeerY)}},
      {"31-byte scalar",
       {Bytes(kOwnScalar.begin() + 1, kOwnScalar.end()), point(0x04, kPeerX, kPeerY)}},
      {"33-byte scalar", {point(0x00, kOwnScalar), point(0x04, kPeerX, kPeerY)}},
  };
  for (const auto& [name, inputs] : cases) {
    SCOPED_TRACE(name);
    const auto shared = p256_shared_x(inputs.first, inputs.second);
    ASSERT_FALSE(shared.has_value());
    // Bad points and bad scalars share one message, which does not say which input was at fault.
    EXPECT_EQ(shared.error(), "crypto error");
  }
}

TEST(P256, GeneratedKeyPairsAgree) {
  auto mac = p256_generate();
  auto watch = p256_generate();
  ASSERT_TRUE(mac.has_value() && watch.has_value());
  EXPECT_EQ(mac->private_scalar.size(), kP256ScalarSize);
  // Generated public keys use the uncompressed form, which starts with 0x04.
  EXPECT_EQ(mac->public_key[0], 0x04);
  EXPECT_NE(copy_of(mac->private_scalar.view()), copy_of(watch->private_scalar.view()));

  // Each side combines its own scalar with the other's public key. Multiplying the base point by
  // both scalars gives the same point in either order, so the X coordinates must match.
  const auto mac_side = p256_shared_x(mac->private_scalar.view(), watch->public_key);
  const auto watch_side = p256_shared_x(watch->private_scalar.view(), mac->public_key);
  ASSERT_TRUE(mac_side.has_value() && watch_side.has_value());
  EXPECT_EQ(copy_of(mac_side->view()), copy_of(watch_side->view()));
}

}  // namespace
}  // namespace halvorine::platform

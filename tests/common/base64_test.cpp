/*
 * Checks the base64 encoders and decoders with fixed tables and with generated data. The tables
 * pin exact output and exact error text; the round-trip test then takes lengths 0 to 100 through
 * the one-call, in-place and into-a-buffer decoders, which must all give the same bytes. The
 * standard form pads with '=' and its decoder insists on that, while the URL-safe form writes no
 * padding and its decoder refuses it. Streaming through StandardEncoder must give the text of a
 * single call, with finish() after the last append.
 */
#include "common/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace halvorine {
namespace {

struct EncodeCase {
  std::string bytes;
  std::string standard;
  std::string url_safe;
};

TEST(Base64, EncodesRfc4648VectorsInBothForms) {
  const EncodeCase cases[] = {
      {"", "", ""},
      {"f", "Zg==", "Zg"},
      {"fo", "Zm8=", "Zm8"},
      {"foo", "Zm9v", "Zm9v"},
      {"foob", "Zm9vYg==", "Zm9vYg"},
      {"fooba", "Zm9vYmE=", "Zm9vYmE"},
      {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
      // The two alphabets differ only in the last two symbols.
      {"\xFB\xFF\xBF", "+/+/", "-_-_"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.standard);
    EXPECT_EQ(base64::encode_standard(as_bytes(c.bytes)), c.standard);
    EXPECT_EQ(base64::encode_url_safe(as_bytes(c.bytes)), c.url_safe);
    const auto standard = base64::decode_standard(c.standard);
    ASSERT_TRUE(standard.has_value()) << standard.error();
    EXPECT_EQ(as_text(*standard), c.bytes);
    const auto url_safe = base64::decode_url_safe(c.url_safe);
    ASSERT_TRUE(url_safe.has_value()) << url_safe.error();
    EXPECT_EQ(as_text(*url_safe), c.bytes);
  }
}

// The error is compared as a whole, so its wording is fixed by these tables. A symbol is named by
// its unsigned byte value, so \xFF is 255, and offsets count from 0.
struct RejectCase {
  std::string text;
  std::string error;
};

// A wrong symbol is reported ahead of a wrong length: "A$==A" has five symbols, yet the error
// names the 36 at offset 1. Bits left over in the last symbol must be zero. In "Zh==" the h stands
// for 33, binary 100001, and its low four bits belong to no byte, so only g (100000) may end that
// text.
TEST(Base64, StandardDecoderRefusesNonCanonicalText) {
  const RejectCase cases[] = {
      {"Zm-v", "Invalid symbol 45, offset 2."},
      {"Zm_v", "Invalid symbol 95, offset 2."},
      {"Zm9v\n", "Invalid symbol 10, offset 4."},
      {" Zm9v", "Invalid symbol 32, offset 0."},
      {"QUJD\xFF", "Invalid symbol 255, offset 4."},
      {"AA=A", "Invalid symbol 61, offset 2."},
      {"Zg==Zg==", "Invalid symbol 61, offset 2."},
      {"Zg", "Invalid padding"},
      {"Zg=", "Invalid padding"},
      {"Zg===", "Invalid padding"},
      {"Zm8==", "Invalid padding"},
      {"Zm9vYmE", "Invalid padding"},
      {"====", "Invalid padding"},
      {"Z", "Invalid input length"},
      {"Z===", "Invalid input length"},
      {"Zm9vY", "Invalid input length"},
      {"Zh==", "Invalid last symbol 104, offset 1."},
      {"Zm9=", "Invalid last symbol 57, offset 2."},
      {"A$==A", "Invalid symbol 36, offset 1."},
      {"QUJDRUZH$A==", "Invalid symbol 36, offset 8."},
      {"QUJDRUZHSUpL\\/==", "Invalid symbol 92, offset 12."},
      {"Zm9-", "Invalid symbol 45, offset 3."},
      {"QU\x80"
       "D",
       "Invalid symbol 128, offset 2."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto decoded = base64::decode_standard(c.text);
    ASSERT_FALSE(decoded.has_value());
    EXPECT_EQ(decoded.error(), c.error);
    // The in-place decoder writes over its argument, so it works on a copy of the const table
    // entry.
    std::string in_place = c.text;
    const auto decoded_in_place = base64::decode_standard_in_place(in_place);
    ASSERT_FALSE(decoded_in_place.has_value());
    EXPECT_EQ(decoded_in_place.error(), c.error);
    // The division comes first, so "Zg===" with five symbols gets room for 3 bytes and "Zg" gets
    // none. Even with an empty output the decoder has to report what is wrong with the text, not
    // the lack of room.
    Bytes out(c.text.size() / 4 * 3);  // exactly the room promised: overruns show under ASan
    const auto decoded_into = base64::decode_standard_into(c.text, out);
    ASSERT_FALSE(decoded_into.has_value());
    EXPECT_EQ(decoded_into.error(), c.error);
  }
}

// A '=' at the end counts as padding, but one with a symbol after it, as in "Zg=A", is reported as
// foreign symbol 61.
TEST(Base64, UrlSafeDecoderRefusesPaddingAndForeignSymbols) {
  const RejectCase cases[] = {
      {"Zg==", "Invalid padding"},
      {"Zm8=", "Invalid padding"},
      {"Zm9v=", "Invalid padding"},
      {"Zg=A", "Invalid symbol 61, offset 2."},
      {"Zm9+", "Invalid symbol 43, offset 3."},
      {"Zm/v", "Invalid symbol 47, offset 2."},
      {"Zm9v\r\n", "Invalid symbol 13, offset 4."},
      {"Z", "Invalid input length"},
      {"Zh", "Invalid last symbol 104, offset 1."},
      {"Zm9", "Invalid last symbol 57, offset 2."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto decoded = base64::decode_url_safe(c.text);
    ASSERT_FALSE(decoded.has_value());
    EXPECT_EQ(decoded.error(), c.error);
  }
}

TEST(Base64, RoundTripsEveryLengthUpTo100Bytes) {
  for (std::size_t length = 0; length <= 100; ++length) {
    SCOPED_TRACE(length);
    Bytes bytes(length);
    for (std::size_t index = 0; index < length; ++index) {
      // The factor 167 is odd, so no byte value repeats within 100 bytes, and the length term
      // gives each length a different first byte.
      bytes[index] = static_cast<std::uint8_t>(index * 167 + length * 31 + 0xA5);
    }
    const std::string standard = base64::encode_standard(bytes);
    const std::string url_safe = base64::encode_url_safe(bytes);
    // For 4 bytes this gives (4 + 2) / 3 * 4 = 8 symbols with padding, and (16 + 2) / 3 = 6
    // without.
    EXPECT_EQ(standard.size(), (length + 2) / 3 * 4);
    EXPECT_EQ(url_safe.size(), (length * 4 + 2) / 3);
    EXPECT_EQ(base64::decode_standard(standard), bytes);
    EXPECT_EQ(base64::decode_url_safe(url_safe), bytes);

    std::string in_place = standard;
    const auto decoded = base64::decode_standard_in_place(in_place);
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    EXPECT_EQ(Bytes(decoded->begin(), decoded->end()), bytes);
    EXPECT_EQ(static_cast<void*>(decoded->data()), static_cast<void*>(in_place.data()));

    // The room asked for takes no account of padding: one byte encodes to 4 symbols, so 3 bytes
    // are required and 2 are refused, although only one gets written.
    Bytes out(standard.size() / 4 * 3);
    const auto decoded_into = base64::decode_standard_into(standard, out);
    ASSERT_TRUE(decoded_into.has_value()) << decoded_into.error();
    EXPECT_EQ(Bytes(decoded_into->begin(), decoded_into->end()), bytes);
    if (!out.empty()) {  // less room than promised is refused, never overrun
      EXPECT_FALSE(base64::decode_standard_into(standard, std::span(out).first(out.size() - 1)));
    }

    // In two and in three pieces, split anywhere: the same text as in one piece.
    for (std::size_t first = 0; first <= length; ++first) {
      // The second cut lies halfway between the first and the end, so it never leaves the range:
      // length 10 cut at 4 gives pieces of 4, 3 and 3. With first equal to length the last two
      // pieces are empty, and appending them must change nothing.
      const std::size_t second = (first + length) / 2;
      base64::StandardEncoder encoder;
      std::string streamed;
      const ByteView all(bytes);
      encoder.append(all.first(first), streamed);
      encoder.append(all.subspan(first, second - first), streamed);
      encoder.append(all.subspan(second), streamed);
      encoder.finish(streamed);
      EXPECT_EQ(streamed, standard) << first;
    }
  }
}

}  // namespace
}  // namespace halvorine

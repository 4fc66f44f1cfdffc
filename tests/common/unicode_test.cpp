#include "common/unicode.h"

#include <gtest/gtest.h>

#include <string>

namespace halvorine {
namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";

// Text with valid characters of every length mixed with ill-formed sequences.
const std::string kMixed =
    "a\xF1\x80\x80\xE1\x80\xC2"
    "b\x80"
    "c\x80\xBF"
    "d\xC3\xBC\xF0\x9F\x98\x80\xF0\x9F\x98 e\xE3\x80\x80";

struct TrimCase {
  std::string text;
  std::string trimmed;
  std::string trimmed_end;
};

TEST(Unicode, TrimRemovesUnicodeWhiteSpaceOnly) {
  const TrimCase cases[] = {
      {"", "", ""},
      {" \t\n\v\f\r", "", ""},
      {"  a b \t", "a b", "  a b"},
      {"\xC2\xA0x\xE3\x80\x80", "x", "\xC2\xA0x"},          // U+00A0, U+3000
      {"\xC2\x85x\xE2\x80\xA9", "x", "\xC2\x85x"},          // U+0085, U+2029
      {"\xE1\x9A\x80x\xE2\x80\x8A", "x", "\xE1\x9A\x80x"},  // U+1680, U+200A
      {"\xE2\x80\xAF\xE2\x81\x9Fx\xE2\x80\xA8", "x",
       "\xE2\x80\xAF\xE2\x81\x9Fx"},  // 202F 205F 2028
      // U+200B, U+180E and U+FEFF are not White_Space.
      {"\xE2\x80\x8Bx\xE2\x80\x8B", "\xE2\x80\x8Bx\xE2\x80\x8B", "\xE2\x80\x8Bx\xE2\x80\x8B"},
      {"\xE1\xA0\x8E"
       "x",
       "\xE1\xA0\x8E"
       "x",
       "\xE1\xA0\x8E"
       "x"},
      {"\xEF\xBB\xBFx ", "\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},
      // Ill-formed bytes are kept, never split.
      {" \xFF"
       "a \x80 ",
       "\xFF"
       "a \x80",
       " \xFF"
       "a \x80"},
      {"\xE2\x80 ", "\xE2\x80", "\xE2\x80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(unicode::trim(c.text), c.trimmed);
    EXPECT_EQ(unicode::trim_end(c.text), c.trimmed_end);
    EXPECT_EQ(unicode::is_blank(c.text), c.trimmed.empty());
  }
}

TEST(Unicode, CountsScalarValuesNotBytes) {
  const std::pair<std::string, std::size_t> cases[] = {
      {"", 0},
      {"abc", 3},
      {"Gr\xC3\xBC\xC3\x9F"
       "e",
       5},
      {"\xF0\x9F\x98\x80"
       "a",
       2},
      {"e\xCC\x81", 2},  // a combining mark is a character of its own
      // Each maximal ill-formed subpart counts once, as in the lossy form.
      {"\xE2\x82", 1},
      {"\x80\x80", 2},
      {kMixed, 16},
  };
  for (const auto& [text, count] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(unicode::count_scalars(text), count);
  }
}

TEST(Unicode, CutsByCharacters) {
  const std::string text =
      "Gr\xC3\xBC\xC3\x9F"
      "e\xF0\x9F\x98\x80";
  EXPECT_EQ(unicode::first_scalars(text, 0), "");
  EXPECT_EQ(unicode::first_scalars(text, 3), "Gr\xC3\xBC");
  EXPECT_EQ(unicode::first_scalars(text, 6), text);
  EXPECT_EQ(unicode::first_scalars(text, 100), text);
  EXPECT_EQ(unicode::last_scalars(text, 0), "");
  EXPECT_EQ(unicode::last_scalars(text, 3),
            "\xC3\x9F"
            "e\xF0\x9F\x98\x80");
  EXPECT_EQ(unicode::last_scalars(text, 100), text);

  EXPECT_EQ(unicode::first_bytes_at_boundary(text, 0), "");
  EXPECT_EQ(unicode::first_bytes_at_boundary(text, 3), "Gr");
  EXPECT_EQ(unicode::first_bytes_at_boundary(text, 4), "Gr\xC3\xBC");
  EXPECT_EQ(unicode::first_bytes_at_boundary(text, text.size() - 1),
            "Gr\xC3\xBC\xC3\x9F"
            "e");
  EXPECT_EQ(unicode::first_bytes_at_boundary(text, 100), text);
}

// Every cut of ill-formed text must fall between the units that the lossy form replaces, so
// replacing the two halves separately gives the same text as replacing the whole.
TEST(Unicode, CutsOfIllFormedTextFallBetweenUnits) {
  const std::string whole = unicode::lossy(kMixed);
  const std::size_t total = unicode::count_scalars(kMixed);
  for (std::size_t count = 0; count <= total + 1; ++count) {
    SCOPED_TRACE(count);
    const std::string_view tail = unicode::last_scalars(kMixed, count);
    const std::string_view head = std::string_view(kMixed).substr(0, kMixed.size() - tail.size());
    EXPECT_EQ(unicode::count_scalars(tail), std::min(count, total));
    EXPECT_EQ(unicode::lossy(head) + unicode::lossy(tail), whole);

    const std::string_view first = unicode::first_scalars(kMixed, count);
    EXPECT_EQ(unicode::count_scalars(first), std::min(count, total));
    EXPECT_EQ(unicode::lossy(first) + unicode::lossy(std::string_view(kMixed).substr(first.size())),
              whole);
  }
  for (std::size_t max_bytes = 0; max_bytes <= kMixed.size(); ++max_bytes) {
    SCOPED_TRACE(max_bytes);
    const std::string_view cut = unicode::first_bytes_at_boundary(kMixed, max_bytes);
    EXPECT_LE(cut.size(), max_bytes);
    EXPECT_LE(max_bytes, cut.size() + 3);  // a unit is at most four bytes long
    EXPECT_EQ(unicode::lossy(cut) + unicode::lossy(std::string_view(kMixed).substr(cut.size())),
              whole);
  }
}

std::string replaced(int count) {
  std::string text;
  for (int index = 0; index < count; ++index) {
    text += kReplacement;
  }
  return text;
}

TEST(Unicode, LossyReplacesEachMaximalIllFormedSubpart) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"Gr\xC3\xBC\xC3\x9F"
       "e \xF0\x9F\x98\x80",
       "Gr\xC3\xBC\xC3\x9F"
       "e \xF0\x9F\x98\x80"},
      {"Hello \xF0\x90\x80World", "Hello " + replaced(1) + "World"},
      {"\xE2\x82", replaced(1)},  // truncated sequence at the end
      {"\xE2\x82\xE2\x82\xAC", replaced(1) + "\xE2\x82\xAC"},
      {"\xC0\xAF", replaced(2)},          // overlong lead
      {"\xE0\x80\xAF", replaced(3)},      // overlong three-byte form
      {"\xED\xA0\x80", replaced(3)},      // surrogate
      {"\xF4\x90\x80\x80", replaced(4)},  // above U+10FFFF
      {"\xF5\xFF\xFE", replaced(3)},
      {"a\xF1\x80\x80\xE1\x80\xC2"
       "b\x80"
       "c\x80\xBF"
       "d",
       "a" + replaced(3) + "b" + replaced(1) + "c" + replaced(2) + "d"},
      // Long ASCII runs around other characters, which cross eight-byte words.
      {"seven b\xE2\x82\xAC and more than eight", "seven b\xE2\x82\xAC and more than eight"},
      {"a long ASCII run\xFF and another long one",
       "a long ASCII run" + replaced(1) + " and another long one"},
  };
  for (const auto& [input, output] : cases) {
    SCOPED_TRACE(input);
    EXPECT_EQ(unicode::lossy(input), output);
    EXPECT_EQ(unicode::is_valid(input), input == output);
  }
}

}  // namespace
}  // namespace halvorine

/*
 * Checks that a new identifier has the lower-case, hyphenated version 4 shape and that two made in
 * a row differ.
 */
#include "platform/uuid.h"

#include <gtest/gtest.h>

#include <string_view>

namespace halvorine {
namespace {

bool is_v4_form(std::string_view text) {
  if (text.size() != 36) {
    return false;
  }
  for (std::size_t index = 0; index < text.size(); ++index) {
    const char c = text[index];
    const bool hyphen = index == 8 || index == 13 || index == 18 || index == 23;
    if (hyphen ? c != '-'
               : std::string_view("0123456789abcdef").find(c) == std::string_view::npos) {
      return false;
    }
  }
  // Index 14 holds the version digit. Index 19 holds the variant, whose top two bits are 10, which
  // leaves 8, 9, a and b.
  return text[14] == '4' && std::string_view("89ab").find(text[19]) != std::string_view::npos;
}

TEST(Uuid, IsRandomVersion4InLowerCaseHyphenatedForm) {
  const std::string first = new_uuid_v4();
  const std::string second = new_uuid_v4();
  EXPECT_TRUE(is_v4_form(first)) << first;
  EXPECT_TRUE(is_v4_form(second)) << second;
  EXPECT_NE(first, second);
}

}  // namespace
}  // namespace halvorine

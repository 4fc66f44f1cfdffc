/*
 * Checks that an error number or a std::error_code becomes the system's message followed by the
 * number in parentheses, whether or not the number is known.
 */
#include "common/os_error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace halvorine {
namespace {

TEST(OsError, NamesTheErrorAndItsNumber) {
  EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(os_error_text(std::make_error_code(std::errc::permission_denied)),
            "Permission denied (os error 13)");
  EXPECT_EQ(os_error_text(std::error_code(EEXIST, std::system_category())),
            "File exists (os error 17)");
  const std::string unknown = os_error_text(99999);
  EXPECT_TRUE(unknown.ends_with(" (os error 99999)")) << unknown;
  // Strictly longer than the suffix alone, so some message text must come before the number.
  EXPECT_GT(unknown.size(), std::string(" (os error 99999)").size());
}

}  // namespace
}  // namespace halvorine

/*
 * Brackets now() between two readings of std::time, so the check also holds when the second
 * changes midway.
 */
#include "common/clock.h"

#include <gtest/gtest.h>

#include <ctime>

namespace halvorine {
namespace {

TEST(Clock, CountsWholeUnixSeconds) {
  const auto before = static_cast<std::uint64_t>(std::time(nullptr));
  const std::uint64_t stamped = now();
  const auto after = static_cast<std::uint64_t>(std::time(nullptr));
  EXPECT_GE(stamped, before);
  EXPECT_LE(stamped, after);
}

}  // namespace
}  // namespace halvorine

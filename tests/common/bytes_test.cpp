/*
 * Pins who owns the bytes of a SecretBytes: a move hands them over and leaves the source empty,
 * and wipe() brings the size to 0.
 */
#include "common/bytes.h"

#include <gtest/gtest.h>

namespace halvorine {
namespace {

TEST(SecretBytes, MoveAssignmentTakesTheBytesAndEmptiesTheSource) {
  SecretBytes source(Bytes{1, 2, 3});
  SecretBytes target(Bytes{9, 9});
  target = std::move(source);
  EXPECT_EQ(Bytes(target.view().begin(), target.view().end()), (Bytes{1, 2, 3}));
  EXPECT_EQ(source.size(), 0u);  // NOLINT(bugprone-use-after-move): moved-from state is defined

  // Going through a reference makes this a self-move, which must keep the three bytes.
  SecretBytes& alias = target;
  target = std::move(alias);
  EXPECT_EQ(target.size(), 3u);

  target.wipe();
  EXPECT_EQ(target.size(), 0u);
}

}  // namespace
}  // namespace halvorine

#include "common/handoff.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

namespace halvorine {
namespace {

TEST(Handoff, PassesEveryBufferInOrderAndReusesTheSameFew) {
  constexpr int kCount = 2000;
  Handoff<std::string, 2> handoff;
  std::vector<std::string> taken;
  std::set<const char*> buffers_seen;
  std::jthread taker([&] {
    std::string buffer;
    while (handoff.take(buffer)) {
      taken.push_back(buffer);
      buffers_seen.insert(buffer.data());
    }
  });
  std::string buffer;
  for (int i = 0; i < kCount; ++i) {
    buffer.assign(64, 'x');  // past the small-string room, so each buffer has memory of its own
    buffer += std::to_string(i);
    handoff.put(buffer);
  }
  handoff.close();
  taker.join();

  ASSERT_EQ(taken.size(), static_cast<std::size_t>(kCount));
  for (int i = 0; i < kCount; ++i) {
    EXPECT_EQ(taken[i], std::string(64, 'x') + std::to_string(i));
  }
  // Two slots, the giver's buffer and the taker's: swapped round, never copied.
  EXPECT_LE(buffers_seen.size(), 4u);
}

TEST(Handoff, TheTakerGetsWhatIsLeftAfterClosingThenStops) {
  Handoff<std::string, 4> handoff;
  std::string buffer = "one";
  handoff.put(buffer);
  buffer = "two";
  handoff.put(buffer);
  handoff.close();

  std::string taken;
  ASSERT_TRUE(handoff.take(taken));
  EXPECT_EQ(taken, "one");
  ASSERT_TRUE(handoff.take(taken));
  EXPECT_EQ(taken, "two");
  EXPECT_FALSE(handoff.take(taken));
}

}  // namespace
}  // namespace halvorine

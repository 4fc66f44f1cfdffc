/*
 * Reads the adjustable system clock, so a later call can return less.
 */
#include "common/clock.h"

#include <chrono>

namespace halvorine {

std::uint64_t now() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  // Without this check, -1 would wrap to 2^64 - 1.
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

}  // namespace halvorine

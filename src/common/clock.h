#pragma once

#include <cstdint>

namespace halvorine {

// Whole seconds since 1970-01-01T00:00:00 UTC; 0 when the clock stands before 1970.
std::uint64_t now();

}  // namespace halvorine

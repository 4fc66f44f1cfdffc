/*
 * Reports a finding on stderr, then aborts the fuzz run.
 */
#include <cstdio>
#include <cstdlib>

#include "fuzz_target.h"

namespace halvorine::fuzz {

void found(const char* what) {
  std::fprintf(stderr, "fuzz finding: %s\n", what);
  std::abort();
}

}  // namespace halvorine::fuzz

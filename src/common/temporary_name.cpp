#include "common/temporary_name.h"

#include <cstdio>
#include <random>

namespace halvorine {

std::filesystem::path temporary_sibling(const std::filesystem::path& path) {
  thread_local std::mt19937 generator{std::random_device{}()};
  char part[16];
  std::snprintf(part, sizeof part, "%08x", static_cast<unsigned>(generator()));
  auto temporary = path;
  temporary.replace_extension(std::string(part) + ".tmp");
  return temporary;
}

}  // namespace halvorine

#pragma once

#include <string>

#include "common/result.h"

namespace halvorine {

// The configuration compiled into the program.
struct BuiltinConfiguration {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string cloud_base_url;
};

Result<BuiltinConfiguration> build_configuration();

}  // namespace halvorine

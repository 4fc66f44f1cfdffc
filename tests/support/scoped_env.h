#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace halvorine::test_support {

// Sets or unsets environment variables for one scope and puts the old values back afterwards.
// The environment is process-wide: use it only where no other thread reads it meanwhile.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  // std::nullopt unsets the variable.
  ScopedEnv& set(const std::string& name, std::optional<std::string> value);

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace halvorine::test_support

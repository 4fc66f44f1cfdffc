#pragma once

#include <expected>
#include <string>

namespace halvorine {

// Every fallible operation answers with its value or one error text.
template <class T>
using Result = std::expected<T, std::string>;
using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> fail(std::string message) {
  return std::unexpected<std::string>(std::move(message));
}

}  // namespace halvorine

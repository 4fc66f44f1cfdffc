#include "common/os_error.h"

#include <cstring>

namespace halvorine {
namespace {

// GNU strerror_r returns a pointer that may or may not be the buffer; the XSI form returns an
// int. Overloads pick whichever the C library declared.
[[maybe_unused]] const char* message_from(int result, const char* buffer) {
  return result == 0 ? buffer : nullptr;
}
[[maybe_unused]] const char* message_from(const char* result, const char*) {
  return result;
}

}  // namespace

std::string os_error_text(int error_number) {
  char buffer[256] = {};
  const char* message = message_from(strerror_r(error_number, buffer, sizeof buffer), buffer);
  std::string description = (message != nullptr && *message != '\0')
                                ? message
                                : "Unknown error " + std::to_string(error_number);
  return description + " (os error " + std::to_string(error_number) + ")";
}

std::string os_error_text(const std::error_code& error) {
  if (error.category() == std::system_category() || error.category() == std::generic_category()) {
    return os_error_text(error.value());
  }
  return error.message();
}

}  // namespace halvorine

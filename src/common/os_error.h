#pragma once

#include <string>
#include <system_error>

namespace halvorine {

// The one form of operating-system error texts: "<description> (os error <n>)".
std::string os_error_text(int error_number);
std::string os_error_text(const std::error_code& error);

}  // namespace halvorine

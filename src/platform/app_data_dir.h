#pragma once

#include <filesystem>
#include <string_view>

#include "common/result.h"

namespace halvorine::platform {

// $XDG_DATA_HOME/<identifier> when XDG_DATA_HOME is absolute, else ~/.local/share/<identifier>.
Result<std::filesystem::path> application_data_directory(std::string_view identifier);

}  // namespace halvorine::platform

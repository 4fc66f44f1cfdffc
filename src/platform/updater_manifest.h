#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "platform/updater.h"

namespace halvorine::platform {

// The endpoint template with its three placeholders replaced.
std::string update_endpoint_url(std::string_view endpoint_template, std::string_view target,
                                std::string_view arch, std::string_view current_version);

// Semantic-version precedence: negative, zero or positive as `left` is lower, equal or higher.
// std::nullopt when either is not a semantic version.
std::optional<int> compare_versions(std::string_view left, std::string_view right);

// Reads the endpoint's answer: 204 is no update; 200 carries the JSON manifest with at least
// `version`, `url` (https) and `signature`, and only a version above `current_version` is an
// update. Anything else is an error naming what was wrong.
Result<std::optional<UpdateOffer>> read_update_answer(long status, std::string_view body,
                                                      std::string_view current_version);

}  // namespace halvorine::platform

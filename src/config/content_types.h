#pragma once

#include <string_view>

namespace halvorine {

// The Content-Type for a served file, chosen by its name and, for unknown names, its first bytes.
// Only a name ending in ".html" makes a page: pages are what the policy header guards.
std::string_view content_type_for(std::string_view path, std::string_view content);

}  // namespace halvorine

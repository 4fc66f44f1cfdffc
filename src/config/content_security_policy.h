#pragma once

#include <span>
#include <string>
#include <string_view>

#include "common/result.h"

namespace halvorine {

// The policy every page is served under, without a script-src directive: scripts fall under
// default-src until a page is served with its hashes. Fails when the cloud URL has no origin.
Result<std::string> base_content_security_policy(std::string_view cloud_base_url);

// `base` with "script-src 'self'" and `hashes` (each already quoted) added.
std::string page_content_security_policy(std::string_view base,
                                         std::span<const std::string_view> hashes);

// "scheme://host[:port]" of an absolute http or https URL, without path or trailing slash.
Result<std::string> url_origin(std::string_view url);

}  // namespace halvorine

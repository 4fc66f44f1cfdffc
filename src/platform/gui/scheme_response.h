#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace halvorine::platform {

// Finishes a request of one of our schemes with a status, a body and headers.
void finish_scheme_request(WebKitURISchemeRequest* request, int status, std::string body,
                           std::string_view content_type,
                           const std::vector<std::pair<std::string, std::string>>& headers = {});

}  // namespace halvorine::platform

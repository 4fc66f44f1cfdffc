#pragma once

#include <string>

namespace halvorine::platform {

// One answer of the application's own scheme.
struct WebResource {
  std::string body;
  std::string content_type;
  // Sent as the Content-Security-Policy header when not empty.
  std::string content_security_policy;
};

}  // namespace halvorine::platform

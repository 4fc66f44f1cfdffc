#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "data/relay_link.h"
#include "platform/http_client.h"

namespace halvorine {

// One request to the cloud relay with the Mac's credentials, at the link's URL less its trailing
// slashes followed by `path`, on `client`. Any answer is a success, whatever its status.
Result<platform::HttpResponse> send_relay_request(platform::HttpClient& client,
                                                  const RelayLink& link, std::string method,
                                                  std::string_view path,
                                                  std::optional<std::string> json_body = {});

// The same on a client of its own with no time limit.
Result<platform::HttpResponse> send_relay_request(const RelayLink& link, std::string method,
                                                  std::string_view path,
                                                  std::optional<std::string> json_body = {});

}  // namespace halvorine

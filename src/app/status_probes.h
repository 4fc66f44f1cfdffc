#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "platform/http_client.h"

namespace halvorine {

// Every status probe gives up after this long.
inline constexpr std::chrono::milliseconds kProbeTimeout{3000};

// `base` without its trailing slashes, followed by `path`.
std::string probe_url(std::string_view base, std::string_view path);

// A probe's answer when it completed with a 2xx status; std::nullopt for any other status and for
// no answer (connection failure, an invalid URL, the time limit).
std::optional<std::string> probe_success_body(platform::HttpClient& client, std::string_view base,
                                              std::string_view path);

// The relay's /v1/health body says the cloud assistant is ready.
bool cloud_ready_in(const json::Json& health);

}  // namespace halvorine

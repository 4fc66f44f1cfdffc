/*
 * Builds a request from a relay link and sends it; the overload without a client makes one for the
 * single call and forwards to the other, so the URL and headers are put together in one place.
 */
#include "data/relay_request.h"

#include "common/url.h"

namespace halvorine {

Result<platform::HttpResponse> send_relay_request(platform::HttpClient& client,
                                                  const RelayLink& link, std::string method,
                                                  std::string_view path,
                                                  std::optional<std::string> json_body) {
  // No slash is added after the trimming, so `path` must bring its own: "host//" and
  // "/v1/preferences" give "host/v1/preferences".
  return client.send({
      .method = std::move(method),
      .url = std::string(trim_trailing_slashes(link.relayUrl)) + std::string(path),
      .headers = relay_credential_headers(link),
      .json_body = std::move(json_body),
  });
}

Result<platform::HttpResponse> send_relay_request(const RelayLink& link, std::string method,
                                                  std::string_view path,
                                                  std::optional<std::string> json_body) {
  platform::HttpClient client;
  return send_relay_request(client, link, std::move(method), path, std::move(json_body));
}

}  // namespace halvorine

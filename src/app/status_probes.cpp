/*
 * Helpers shared by the status command and the tray refresher for asking a service over HTTP and
 * reading its answer.
 */
#include "app/status_probes.h"

namespace halvorine {

std::string probe_url(std::string_view base, std::string_view path) {
  // All trailing slashes go, so base "host//" and path "/api/tags" give "host/api/tags"; the path
  // must bring its own leading slash.
  while (!base.empty() && base.back() == '/') {
    base.remove_suffix(1);
  }
  return std::string(base) + std::string(path);
}

std::optional<std::string> probe_success_body(platform::HttpClient& client, std::string_view base,
                                              std::string_view path) {
  auto response =
      client.send({.method = "GET", .url = probe_url(base, path), .headers = {}, .json_body = {}});
  if (!response || response->status < 200 || response->status > 299) {
    return std::nullopt;
  }
  return std::move(response->body);
}

bool cloud_ready_in(const json::Json& health) {
  if (!health.is_object()) {
    return false;
  }
  const auto cloud = health.find("cloud");
  return cloud != health.end() && cloud->is_string() && cloud->get<std::string>() == "ready";
}

}  // namespace halvorine

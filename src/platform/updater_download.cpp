#include "platform/updater_download.h"

#include <chrono>

#include "platform/http_client.h"

namespace halvorine::platform {
namespace {

// The update endpoint answers a few lines of JSON; more than this is no answer.
constexpr std::size_t kUpdateAnswerLimit = std::size_t{1} << 20;

// A connection not made, or a transfer that moves nothing, for this long is given up.
constexpr std::chrono::seconds kStallLimit{60};

HttpClientOptions update_options(const UpdateTrust& trust, std::size_t body_limit) {
  return {.trust = TrustRoots::system,
          .test_only_ca_file = trust.test_only_ca_file,
          .https_only = true,
          .max_redirects = 5,
          .stall_limit = kStallLimit,
          .body_limit = body_limit};
}

}  // namespace

Result<UpdateAnswer> fetch_update_answer(const std::string& url, const UpdateTrust& trust) {
  HttpClient client(update_options(trust, kUpdateAnswerLimit));
  auto response = client.send({.method = "GET", .url = url, .headers = {}, .json_body = {}});
  if (!response) {
    return fail("the update check failed: " + response.error());
  }
  return UpdateAnswer{.status = response->status, .body = std::move(response->body)};
}

Status download_update(const std::string& url, const std::filesystem::path& destination,
                       const UpdateTrust& trust, const DownloadProgress& progress) {
  HttpClient client(update_options(trust, static_cast<std::size_t>(trust.download_limit)));
  const auto status = client.download(url, destination, progress);
  if (!status) {
    return fail(status.error());
  }
  if (*status != 200) {
    return fail("the download was answered with status " + std::to_string(*status));
  }
  return {};
}

}  // namespace halvorine::platform

#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/result.h"

namespace halvorine::platform {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method;  // "GET", "POST", "PUT"
  std::string url;
  HttpHeaders headers;
  // A JSON body; the request then carries "Content-Type: application/json".
  std::optional<std::string> json_body;
};

struct HttpResponse {
  long status = 0;
  std::string body;
};

enum class TrustRoots {
  builtin,  // only the root list compiled into the program
  system,   // the system's store (self-updates)
};

// Room for any relay, assistant or Ollama reply; a peer that sends more is refused.
inline constexpr std::size_t kDefaultResponseBodyLimit = std::size_t{4} << 20;

// Room for any error message; an error answer is read no further.
inline constexpr std::size_t kErrorBodyLimit = std::size_t{64} << 10;

struct HttpClientOptions {
  TrustRoots trust = TrustRoots::builtin;
  // With the system store: this CA file in its place. Test drivers only.
  std::optional<std::filesystem::path> test_only_ca_file{};
  // Refuses plain HTTP, for the request and every redirect.
  bool https_only = false;
  // Redirects followed; none by default.
  long max_redirects = 0;
  // Gives up a connection not made in this time, or a transfer that stalls this long.
  std::optional<std::chrono::seconds> stall_limit{};
  // Whole-request time limit; none unless a caller sets one.
  std::optional<std::chrono::milliseconds> timeout{};
  // A longer reply body ends the transfer with "response body is larger than N bytes" (a
  // download: "the download is larger than N bytes").
  std::size_t body_limit = kDefaultResponseBodyLimit;
  // An answer with an error status (400 and above; for a download anything but 2xx) is read only
  // this far: the transfer stops there, and `send` answers with the status and what was read.
  std::size_t error_body_limit = kErrorBodyLimit;
};

// Called for every received piece of a download: its length, and the whole length when the server
// gave one.
using HttpDownloadProgress =
    std::function<void(std::uint64_t length, std::optional<std::uint64_t> total)>;

// One HTTP client (http and https only). Not for concurrent use: each operation makes its own, a
// loop keeps one for all its cycles. Header values with control characters fail before anything
// is sent; loopback addresses never go through a proxy from the environment.
class HttpClient {
 public:
  explicit HttpClient(HttpClientOptions options = {});
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // A request that got any answer succeeds, whatever its status; a failure to send or receive is
  // the client's error text.
  Result<HttpResponse> send(const HttpRequest& request);

  // GET of `url` with the body streamed into the new file `destination` (which must not exist),
  // stopped as soon as it passes the body limit. A body with any status but 2xx is not kept and
  // read no further than the error body limit: the answer is the status, the caller decides. A
  // failed download may leave a partial file.
  Result<long> download(const std::string& url, const std::filesystem::path& destination,
                        const HttpDownloadProgress& progress);

 private:
  struct Handle;
  HttpClientOptions options_;
  std::unique_ptr<Handle> handle_;
};

// Call once at program start, before any thread exists.
void http_global_init();

}  // namespace halvorine::platform

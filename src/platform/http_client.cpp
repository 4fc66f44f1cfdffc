#include "platform/http_client.h"

#include <curl/curl.h>

#include <cstdlib>
#include <string>
#include <string_view>

namespace halvorine::platform {

extern const unsigned char kBuiltinRootsPem[];
extern const std::size_t kBuiltinRootsPemSize;

namespace {

struct EasyCleanup {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct SlistFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, SlistFree>;

// Loopback hosts never go through a proxy from the environment; the user's own exceptions stay.
constexpr std::string_view kLoopbackHosts = "localhost,127.0.0.0/8,::1";

std::string no_proxy_hosts() {
  for (const char* name : {"no_proxy", "NO_PROXY"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
      continue;
    }
    if (std::string_view(value) == "*") {
      return "*";
    }
    return std::string(value) + "," + std::string(kLoopbackHosts);
  }
  return std::string(kLoopbackHosts);
}

// RFC 9110 token characters.
bool is_header_name(std::string_view name) {
  if (name.empty()) {
    return false;
  }
  constexpr std::string_view kSymbols = "!#$%&'*+-.^_`|~";
  for (const unsigned char c : name) {
    const bool alphanumeric =
        (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alphanumeric && kSymbols.find(static_cast<char>(c)) == std::string_view::npos) {
      return false;
    }
  }
  return true;
}

// Control characters would end the header line early or smuggle another one in; tab is allowed.
bool is_header_value(std::string_view value) {
  for (const unsigned char c : value) {
    if ((c < 0x20 && c != '\t') || c == 0x7f) {
      return false;
    }
  }
  return true;
}

Result<HeaderList> build_header_list(const HttpRequest& request) {
  HeaderList list;
  auto append = [&list](const std::string& line) -> bool {
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (grown == nullptr) {
      return false;
    }
    (void)list.release();
    list.reset(grown);
    return true;
  };
  for (const auto& [name, value] : request.headers) {
    if (!is_header_name(name)) {
      return fail("invalid HTTP header name `" + name + "`");
    }
    if (!is_header_value(value)) {
      return fail("invalid HTTP header value for `" + name + "`");
    }
    // libcurl drops "Name:" but sends "Name;" as a header with an empty value.
    if (!append(value.empty() ? name + ";" : name + ": " + value)) {
      return fail("out of memory building the HTTP headers");
    }
  }
  // No "Expect: 100-continue" round trip; libcurl's form content type only ever for JSON.
  const bool ok = append("Expect:") &&
                  append(request.json_body ? "Content-Type: application/json" : "Content-Type:");
  if (!ok) {
    return fail("out of memory building the HTTP headers");
  }
  return list;
}

struct BodySink {
  std::string* body;
  std::size_t limit;
  bool too_large = false;
  bool out_of_memory = false;
};

// Called by libcurl: nothing may be thrown through it. Answering less than was given ends the
// transfer.
std::size_t append_body(char* data, std::size_t size, std::size_t count, void* target) noexcept {
  auto& sink = *static_cast<BodySink*>(target);
  const std::size_t length = size * count;
  if (length > sink.limit - sink.body->size()) {
    sink.too_large = true;
    return 0;
  }
  try {
    sink.body->append(data, length);
  } catch (...) {
    sink.out_of_memory = true;
    return 0;
  }
  return length;
}

}  // namespace

struct HttpClient::Handle {
  std::unique_ptr<CURL, EasyCleanup> easy;
};

HttpClient::HttpClient(HttpClientOptions options)
    : options_(options), handle_(std::make_unique<Handle>()) {
  handle_->easy.reset(curl_easy_init());
}

HttpClient::~HttpClient() = default;

Result<HttpResponse> HttpClient::send(const HttpRequest& request) {
  const std::string prefix = "error sending request for url (" + request.url + "): ";
  if (request.method != "GET" && request.method != "POST" && request.method != "PUT") {
    return fail(prefix + "unsupported method `" + request.method + "`");
  }
  auto headers = build_header_list(request);
  if (!headers) {
    return fail(prefix + headers.error());
  }
  CURL* easy = handle_->easy.get();
  if (easy == nullptr) {
    return fail(prefix + "the HTTP client could not be created");
  }
  // Reset keeps the connection cache, so a client used in a loop reuses its connections.
  curl_easy_reset(easy);

  char error_buffer[CURL_ERROR_SIZE] = {};
  HttpResponse response;
  const std::string no_proxy = no_proxy_hosts();
  curl_blob roots{const_cast<unsigned char*>(kBuiltinRootsPem), kBuiltinRootsPemSize,
                  CURL_BLOB_NOCOPY};

  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_NOPROXY, no_proxy.c_str());
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  if (options_.trust == TrustRoots::builtin) {
    curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &roots);
    // The blob replaces the default CA file but not the default CA folder.
    curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
  } else if (const char* cert_file = std::getenv("SSL_CERT_FILE");
             cert_file != nullptr && *cert_file != '\0') {
    curl_easy_setopt(easy, CURLOPT_CAINFO, cert_file);
    curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
  }
  if (options_.timeout) {
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.timeout->count()));
  }
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers->get());
  BodySink sink{.body = &response.body, .limit = options_.body_limit};
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, append_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &sink);
  // A declared length over the limit is refused before any of the body is read.
  curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options_.body_limit));

  const std::string body = request.json_body.value_or(std::string());
  if (request.method == "GET") {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    if (request.method == "PUT") {
      curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, "PUT");
    }
  }

  const CURLcode code = curl_easy_perform(easy);
  // The handle outlives this call; leave no pointers into this frame behind.
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);
  if (sink.too_large || code == CURLE_FILESIZE_EXCEEDED) {
    return fail(prefix + "response body is larger than " + std::to_string(options_.body_limit) +
                " bytes");
  }
  if (sink.out_of_memory) {
    return fail(prefix + "out of memory reading the response body");
  }
  if (code != CURLE_OK) {
    const std::string detail = error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(code);
    return fail(prefix + detail);
  }
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &response.status);
  return response;
}

void http_global_init() {
  static const bool initialized = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  (void)initialized;
}

}  // namespace halvorine::platform

/*
 * Sends HTTP requests over one libcurl handle and returns either an answer or an error text. Both
 * operations reset the handle, apply the shared settings, run the transfer with a write callback
 * and then sort out the result. The callbacks cannot throw or explain themselves to libcurl, so
 * they stop a transfer by accepting too few bytes and leave the reason in a sink. That is why the
 * sink's flags are examined before libcurl's own code. An answer with an error status counts as a
 * result, even when its body was cut short.
 */
#include "platform/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/os_error.h"

namespace halvorine::platform {

// The array's length is not known in this file, so the size comes as a symbol of its own.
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
    // libcurl takes the star as "no proxy at all" only when it is the whole text, so nothing may
    // be appended to it.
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
  // "X-Id" passes, while "X Id" fails at the space and "X:Id" at the colon.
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
  // The unsigned type matters: as signed char, the bytes of UTF-8 text would be negative and fail
  // the test below 0x20. A carriage return, 0x0d, is refused.
  for (const unsigned char c : value) {
    if ((c < 0x20 && c != '\t') || c == 0x7f) {
      return false;
    }
  }
  return true;
}

// Checks and converts the headers in order, stopping at the first bad one. The returned list must
// live until the transfer ends, because libcurl does not copy it.
Result<HeaderList> build_header_list(const HttpRequest& request) {
  HeaderList list;
  auto append = [&list](const std::string& line) -> bool {
    // On failure the old list is untouched and still owned. On success the result is usually the
    // same head pointer, so it is released before the reset; otherwise the reset would free the
    // list just extended.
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

// Gives the status of the last answer received, or 0 when there was none. With followed redirects,
// the callbacks can therefore judge each answer by its own status.
long response_status(CURL* easy) {
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

// Carries the limits into append_body and the reason for a stop back out to send.
struct BodySink {
  CURL* easy = nullptr;
  std::string* body = nullptr;
  std::size_t limit = 0;
  std::size_t error_limit = 0;
  bool too_large = false;
  bool error_cut = false;
  bool out_of_memory = false;
};

// Called by libcurl: nothing may be thrown through it. Answering less than was given ends the
// transfer.
std::size_t append_body(char* data, std::size_t size, std::size_t count, void* target) noexcept {
  auto& sink = *static_cast<BodySink*>(target);
  const std::size_t length = size * count;
  const bool error_answer = response_status(sink.easy) >= 400;
  const std::size_t limit = error_answer ? std::min(sink.error_limit, sink.limit) : sink.limit;
  // Taking the smaller value first keeps the unsigned subtraction from wrapping. For an error
  // answer with a limit of 65536 and 60000 bytes held, room is 5536: of a piece of 16000 bytes the
  // first 5536 are kept and the transfer ends.
  const std::size_t room = limit - std::min(limit, sink.body->size());
  try {
    sink.body->append(data, std::min(length, room));
  } catch (...) {
    sink.out_of_memory = true;
    return 0;
  }
  if (length > room) {
    // An error message is kept as far as it fits; anything else that long is refused.
    (error_answer ? sink.error_cut : sink.too_large) = true;
    return 0;
  }
  return length;
}

struct FileClose {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// Written and discarded bytes are counted apart because each has its own limit. Neither count
// passes its limit, so the subtractions in write_to_file cannot wrap.
struct FileSink {
  CURL* easy = nullptr;
  std::FILE* file = nullptr;
  std::size_t limit = 0;
  std::size_t error_limit = 0;
  std::size_t written = 0;
  std::size_t discarded = 0;
  const HttpDownloadProgress* progress = nullptr;
  bool too_large = false;
  bool error_cut = false;
  bool write_failed = false;
  int write_error = 0;
};

// Called by libcurl: nothing may be thrown through it (a failing progress report only stops the
// reports). Answering less than was given ends the transfer.
std::size_t write_to_file(char* data, std::size_t size, std::size_t count, void* target) noexcept {
  auto& sink = *static_cast<FileSink*>(target);
  const std::size_t length = size * count;
  const long status = response_status(sink.easy);
  if (status < 200 || status >= 300) {
    // Not the body asked for: the status decides afterwards, and the page is read no further
    // than a message needs.
    if (length > sink.error_limit - sink.discarded) {
      sink.error_cut = true;
      return 0;
    }
    sink.discarded += length;
    return length;
  }
  // A piece that does not fit is refused whole: with a limit of 100 and 90 written, 11 more bytes
  // set the flag and none of them reach the file.
  if (length > sink.limit - sink.written) {
    sink.too_large = true;
    return 0;
  }
  if (std::fwrite(data, 1, length, sink.file) != length) {
    sink.write_failed = true;
    // Saved at once, since later library calls may change errno before download builds its
    // message.
    sink.write_error = errno;
    return 0;
  }
  sink.written += length;
  // libcurl reports -1 when the server declared no length, which the progress report receives as
  // an empty optional.
  curl_off_t total = -1;
  curl_easy_getinfo(sink.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total);
  if (sink.progress != nullptr && *sink.progress) {
    try {
      (*sink.progress)(length, total >= 0 ? std::optional<std::uint64_t>(total) : std::nullopt);
    } catch (...) {
      // Clearing the pointer ends the reports for this transfer only; the download itself goes on.
      sink.progress = nullptr;
    }
  }
  return length;
}

// What every request of a client shares: address, protocols, proxy rule, trust and limits.
struct Transfer {
  // libcurl writes into this buffer during the transfer, so the Transfer must stay in place until
  // the call is over.
  char error_buffer[CURL_ERROR_SIZE] = {};
  // Read anew for each request, so a changed environment takes effect with the next one.
  std::string no_proxy = no_proxy_hosts();
  // The blob is passed without a copy, which works because the root list is static data. The cast
  // only satisfies the field's type.
  curl_blob roots{const_cast<unsigned char*>(kBuiltinRootsPem), kBuiltinRootsPemSize,
                  CURL_BLOB_NOCOPY};

  void configure(CURL* easy, const std::string& url, const HttpClientOptions& options) {
    // The same list governs redirects, so with https_only a redirect to plain http fails instead
    // of being followed.
    const char* protocols = options.https_only ? "https" : "http,https";
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    // With no redirects allowed, a 3xx answer comes back to the caller as an ordinary status
    // instead of an error.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, options.max_redirects > 0 ? 1L : 0L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, options.max_redirects);
    // Keeps libcurl from using signals for its timeouts, which would disturb a program with
    // several threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_NOPROXY, no_proxy.c_str());
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 demands that the certificate names the host; a valid chain alone is not enough.
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    // The order decides which setting wins: built-in roots ignore both the test file and
    // SSL_CERT_FILE, and the test file goes before the variable. If none applies, libcurl's
    // defaults stay.
    if (options.trust == TrustRoots::builtin) {
      curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &roots);
      // The blob replaces the default CA file but not the default CA folder.
      curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    } else if (options.test_only_ca_file) {
      curl_easy_setopt(easy, CURLOPT_CAINFO, options.test_only_ca_file->c_str());
      curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    } else if (const char* cert_file = std::getenv("SSL_CERT_FILE");
               cert_file != nullptr && *cert_file != '\0') {
      curl_easy_setopt(easy, CURLOPT_CAINFO, cert_file);
      curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    }
    if (options.timeout) {
      curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout->count()));
    }
    // One value sets two limits. With 30 seconds, connecting may take 30 seconds, and later a
    // transfer running below one byte per second for 30 seconds is ended.
    if (options.stall_limit) {
      const long seconds = static_cast<long>(options.stall_limit->count());
      curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, seconds);
      curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
      curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, seconds);
    }
    // A declared length over the limit is refused before any of the body is read.
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.body_limit));
  }

  // The buffer holds the detailed message if libcurl wrote one; otherwise the general text for the
  // code is used.
  std::string error_text(CURLcode code) const {
    return error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(code);
  }
};

// The handle outlives each call; leave no pointers into the call's frame behind.
void forget_call(CURL* easy) {
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
  // This only detaches the buffer. Its text stays in the Transfer, so error_text still works
  // afterwards.
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);
}

}  // namespace

// Defined here so that the header needs no libcurl types.
struct HttpClient::Handle {
  std::unique_ptr<CURL, EasyCleanup> easy;
};

HttpClient::HttpClient(HttpClientOptions options)
    : options_(options), handle_(std::make_unique<Handle>()) {
  // Creation can fail. The null handle is kept, and each operation reports it as an error.
  handle_->easy.reset(curl_easy_init());
}

// Defaulted here and not in the header, because destroying the handle needs the complete type.
HttpClient::~HttpClient() = default;

// Method and headers are checked before the handle is touched, so a bad request fails without
// network traffic. Every failure text carries the URL in front.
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

  HttpResponse response;
  Transfer transfer;
  transfer.configure(easy, request.url, options_);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers->get());
  BodySink sink{.easy = easy,
                .body = &response.body,
                .limit = options_.body_limit,
                .error_limit = options_.error_body_limit};
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, append_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &sink);

  // libcurl keeps only a pointer to the body, so this local has to live past the transfer. Without
  // a JSON body an empty one is sent.
  const std::string body = request.json_body.value_or(std::string());
  if (request.method == "GET") {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.c_str());
    // The explicit size lets a body with zero bytes inside go out whole.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    if (request.method == "PUT") {
      // PUT is a POST with only the method word changed, which lets it send the body from memory
      // without a read callback.
      curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, "PUT");
    }
  }

  const CURLcode code = curl_easy_perform(easy);
  forget_call(easy);
  // An error answer declaring a long body is still an answer: its status tells what went wrong.
  if (code == CURLE_FILESIZE_EXCEEDED && response_status(easy) >= 400) {
    // A 404 that declares 5000000 bytes exceeds the default limit of 4194304. It is returned as
    // status 404, with no body read, and not as a size error.
    sink.error_cut = true;
  }
  if (sink.too_large || (code == CURLE_FILESIZE_EXCEEDED && !sink.error_cut)) {
    return fail(prefix + "response body is larger than " + std::to_string(options_.body_limit) +
                " bytes");
  }
  if (sink.out_of_memory) {
    return fail(prefix + "out of memory reading the response body");
  }
  // A cut error answer leaves a write error in the code, because the callback stopped the transfer
  // on purpose, so the code is not treated as a failure then.
  if (code != CURLE_OK && !sink.error_cut) {
    return fail(prefix + transfer.error_text(code));
  }
  response.status = response_status(easy);
  return response;
}

// The file is opened before any request is made, so an unusable destination costs no traffic. Its
// contents are the requested body only if the returned status is 2xx.
Result<long> HttpClient::download(const std::string& url, const std::filesystem::path& destination,
                                  const HttpDownloadProgress& progress) {
  CURL* easy = handle_->easy.get();
  if (easy == nullptr) {
    return fail("the download could not start: the HTTP client could not be created");
  }
  // The x makes opening fail if the file exists, so nothing is overwritten. The e closes the
  // descriptor in programs started meanwhile.
  const std::unique_ptr<std::FILE, FileClose> file(std::fopen(destination.c_str(), "wbxe"));
  if (!file) {
    return fail("cannot write the download to " + destination.string() + ": " +
                os_error_text(errno));
  }
  curl_easy_reset(easy);
  Transfer transfer;
  transfer.configure(easy, url, options_);
  FileSink sink{.easy = easy,
                .file = file.get(),
                .limit = options_.body_limit,
                .error_limit = std::min(options_.error_body_limit, options_.body_limit),
                .progress = &progress};
  curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, write_to_file);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &sink);
  const CURLcode code = curl_easy_perform(easy);
  forget_call(easy);
  if (const long status = response_status(easy);
      code == CURLE_FILESIZE_EXCEEDED && (status < 200 || status >= 300)) {
    // Same rule as in send, but here every status outside 2xx counts, including a redirect that
    // was not followed.
    sink.error_cut = true;
  }
  if (sink.too_large || (code == CURLE_FILESIZE_EXCEEDED && !sink.error_cut)) {
    return fail("the download is larger than " + std::to_string(options_.body_limit) +
                " bytes, more than any release; it was stopped");
  }
  if (sink.write_failed) {
    return fail("cannot write the download to " + destination.string() + ": " +
                os_error_text(sink.write_error));
  }
  // Comes before the test of the code, which is not CURLE_OK after a deliberate stop.
  if (sink.error_cut) {
    return response_status(easy);
  }
  if (code != CURLE_OK) {
    return fail("the download failed: " + transfer.error_text(code));
  }
  // Small writes may still sit in the stream's buffer, so a full disk can show itself only here.
  // Without this step the download would be reported as complete.
  if (std::fflush(file.get()) != 0) {
    return fail("cannot write the download to " + destination.string() + ": " +
                os_error_text(errno));
  }
  // A short error page that was read to its end also arrives here, for instance with status 404
  // and an empty file.
  return response_status(easy);
}

// The static local makes the initialization run once; later calls do nothing.
void http_global_init() {
  static const bool initialized = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  (void)initialized;
}

}  // namespace halvorine::platform

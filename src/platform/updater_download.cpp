#include "platform/updater_download.h"

#include <curl/curl.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>

namespace halvorine::platform {
namespace {

struct EasyCleanup {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct FileClose {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// A transfer that moves less than this many bytes per second for a minute is given up.
constexpr long kLowSpeedBytes = 1;
constexpr long kLowSpeedSeconds = 60;
constexpr long kConnectSeconds = 30;

using Easy = std::unique_ptr<CURL, EasyCleanup>;

// HTTPS only, redirects included.
Easy make_request(const std::string& url, const UpdateTrust& trust, char* error_buffer) {
  Easy easy(curl_easy_init());
  if (!easy) {
    return easy;
  }
  CURL* handle = easy.get();
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, kConnectSeconds);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedBytes);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, kLowSpeedSeconds);
  if (trust.test_only_ca_file) {
    curl_easy_setopt(handle, CURLOPT_CAINFO, trust.test_only_ca_file->c_str());
    curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr);
  }
  // Otherwise libcurl's own defaults: the system's certificate store.
  return easy;
}

std::string transfer_error(CURLcode code, const char* error_buffer) {
  return error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(code);
}

// The update endpoint answers a few lines of JSON; more than this is no answer.
constexpr std::size_t kUpdateAnswerLimit = std::size_t{1} << 20;

// Called by libcurl: nothing may be thrown through it; answering less ends the transfer.
std::size_t append_text(char* data, std::size_t size, std::size_t count, void* target) noexcept {
  auto& body = *static_cast<std::string*>(target);
  const std::size_t length = size * count;
  if (length > kUpdateAnswerLimit - body.size()) {
    return 0;
  }
  try {
    body.append(data, length);
  } catch (...) {
    return 0;
  }
  return length;
}

struct DownloadSink {
  CURL* easy = nullptr;
  std::FILE* file = nullptr;
  const DownloadProgress* progress = nullptr;
  bool write_failed = false;
};

// Called by libcurl: nothing may be thrown through it (a failing progress report only stops
// the reports).
std::size_t write_chunk(char* data, std::size_t size, std::size_t count, void* target) noexcept {
  auto& sink = *static_cast<DownloadSink*>(target);
  const std::size_t length = size * count;
  long status = 0;
  curl_easy_getinfo(sink.easy, CURLINFO_RESPONSE_CODE, &status);
  if (status >= 300) {
    return length;  // an error page is not the archive; the status decides afterwards
  }
  if (std::fwrite(data, 1, length, sink.file) != length) {
    sink.write_failed = true;
    return 0;
  }
  curl_off_t total = -1;
  curl_easy_getinfo(sink.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total);
  if (sink.progress != nullptr && *sink.progress) {
    try {
      (*sink.progress)(length, total >= 0 ? std::optional<std::uint64_t>(total) : std::nullopt);
    } catch (...) {
      sink.progress = nullptr;
    }
  }
  return length;
}

}  // namespace

Result<UpdateAnswer> fetch_update_answer(const std::string& url, const UpdateTrust& trust) {
  char error_buffer[CURL_ERROR_SIZE] = {};
  const Easy easy = make_request(url, trust, error_buffer);
  if (!easy) {
    return fail("the update check could not start");
  }
  UpdateAnswer answer;
  curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, append_text);
  curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &answer.body);
  const CURLcode code = curl_easy_perform(easy.get());
  if (code != CURLE_OK) {
    return fail("the update check failed (" + url + "): " + transfer_error(code, error_buffer));
  }
  curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &answer.status);
  return answer;
}

Status download_update(const std::string& url, const std::filesystem::path& destination,
                       const UpdateTrust& trust, const DownloadProgress& progress) {
  char error_buffer[CURL_ERROR_SIZE] = {};
  const Easy easy = make_request(url, trust, error_buffer);
  if (!easy) {
    return fail("the download could not start");
  }
  const std::unique_ptr<std::FILE, FileClose> file(std::fopen(destination.c_str(), "wbx"));
  if (!file) {
    return fail("cannot write the download to " + destination.string() + ": " +
                std::system_category().message(errno));
  }
  DownloadSink sink{.easy = easy.get(), .file = file.get(), .progress = &progress};
  curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, write_chunk);
  curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &sink);
  const CURLcode code = curl_easy_perform(easy.get());
  if (sink.write_failed) {
    return fail("cannot write the download to " + destination.string());
  }
  if (code != CURLE_OK) {
    return fail("the download failed: " + transfer_error(code, error_buffer));
  }
  long status = 0;
  curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
  if (status != 200) {
    return fail("the download was answered with status " + std::to_string(status));
  }
  if (std::fflush(file.get()) != 0) {
    return fail("cannot write the download to " + destination.string());
  }
  return {};
}

}  // namespace halvorine::platform

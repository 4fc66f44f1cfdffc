/*
 * Answers request paths from files held compressed in memory. A request is normalised into a path,
 * tried under up to four names by binary search, and the first one that decompresses becomes the
 * response, with a script policy added for HTML. Both searches rely on the table's sort order, and
 * nothing is cached between calls.
 */
#include "config/embedded_files.h"

#include <brotli/decode.h>

#include <algorithm>

#include "config/content_security_policy.h"
#include "config/content_types.h"

namespace halvorine {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// Escapes that are not two hex digits stay as written.
std::string percent_decode(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text: for "%4" the test 0 + 2 < 2 fails and the percent sign
    // is copied as it is. For "%2F" the digits 2 and 15 give 2 * 16 + 15 = 47, a slash.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex_value(text[i + 1]);
      const int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        decoded += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    decoded += text[i];
  }
  return decoded;
}

const EmbeddedFile* find_file(const EmbeddedFileTable& table, std::string_view path) {
  const auto found = std::lower_bound(
      table.files.begin(), table.files.end(), path,
      [](const EmbeddedFile& file, std::string_view key) { return file.path < key; });
  // The search stops at the first path not less than the key, which may be another file, so
  // equality is checked too.
  return found != table.files.end() && found->path == path ? &*found : nullptr;
}

std::optional<std::string> decompress(const EmbeddedFile& file) {
  std::string content(file.size, '\0');
  std::size_t decoded_size = file.size;
  const auto status = BrotliDecoderDecompress(
      file.compressed.size(), reinterpret_cast<const uint8_t*>(file.compressed.data()),
      &decoded_size, reinterpret_cast<uint8_t*>(content.data()));
  // The recorded size must match exactly: a longer stream does not fit the buffer and fails, while
  // a shorter one succeeds but lowers decoded_size.
  if (status != BROTLI_DECODER_RESULT_SUCCESS || decoded_size != file.size) {
    return std::nullopt;
  }
  return content;
}

}  // namespace

std::optional<std::string> embedded_file(const EmbeddedFileTable& table, std::string_view path) {
  const EmbeddedFile* file = find_file(table, path);
  if (file == nullptr) {
    return std::nullopt;
  }
  return decompress(*file);
}

std::vector<std::string_view> page_script_hashes(const EmbeddedFileTable& table,
                                                 std::string_view page) {
  std::vector<std::string_view> hashes(table.script_hashes.begin(), table.script_hashes.end());
  const auto found = std::lower_bound(
      table.page_hashes.begin(), table.page_hashes.end(), page,
      [](const EmbeddedPageHashes& entry, std::string_view key) { return entry.page < key; });
  if (found != table.page_hashes.end() && found->page == page) {
    hashes.insert(hashes.end(), found->hashes.begin(), found->hashes.end());
  }
  return hashes;
}

std::optional<platform::WebResource> serve_embedded_file(const EmbeddedFileTable& table,
                                                         std::string_view base_policy,
                                                         std::string_view request_path) {
  // Cut before decoding, so an escaped "%3F" stays part of the name instead of starting a query.
  request_path = request_path.substr(0, request_path.find_first_of("?#"));
  if (request_path.ends_with('/')) {
    request_path.remove_suffix(1);
  }
  std::string path = percent_decode(request_path);
  if (path.empty()) {
    path = "/index.html";
  } else if (!path.starts_with('/')) {
    path.insert(0, 1, '/');
  }
  // For "/docs/" this tries "/docs", "/docs.html", "/docs/index.html" and then "/index.html", so
  // an unknown path gets the main page.
  const std::string candidates[] = {path, path + ".html", path + "/index.html", "/index.html"};
  for (const auto& candidate : candidates) {
    auto content = embedded_file(table, candidate);
    if (!content) {
      continue;
    }
    platform::WebResource resource;
    resource.content_type = std::string(content_type_for(candidate, *content));
    if (candidate.ends_with(".html")) {
      resource.content_security_policy =
          page_content_security_policy(base_policy, page_script_hashes(table, candidate));
    }
    // Moved last, because choosing the content type above needs the bytes.
    resource.body = std::move(*content);
    return resource;
  }
  return std::nullopt;
}

}  // namespace halvorine

#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace halvorine {

// The web interface's files as the build embeds them (the generated source defines one table).
struct EmbeddedFile {
  // Below the build's root, beginning with '/'.
  std::string_view path;
  // One brotli stream; files with identical bytes point at the same stream.
  std::string_view compressed;
  std::size_t size;
};

// The hashes of one HTML page's inline scripts, in document order.
struct EmbeddedPageHashes {
  std::string_view page;
  std::span<const std::string_view> hashes;
};

// Hashes are content-security-policy sources: 'sha256-<base64>' with the quotes.
struct EmbeddedFileTable {
  std::span<const EmbeddedFile> files;              // sorted by path
  std::span<const std::string_view> script_hashes;  // every script file
  std::span<const EmbeddedPageHashes> page_hashes;  // sorted by page
};

}  // namespace halvorine

/*
 * Picks a content type from the path's ending, looks at the content's first bytes only when no
 * ending matches, and otherwise answers with the generic binary type.
 */
#include "config/content_types.h"

#include <array>
#include <utility>

namespace halvorine {
namespace {

// Extensions must be lower case here, since only the path's letters are lowered for the
// comparison. The declared size must equal the number of entries: a larger one would add an empty
// extension, which matches every path.
constexpr std::array<std::pair<std::string_view, std::string_view>, 18> kTypesByExtension{{
    {".html", "text/html; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".json", "application/json"},
    {".map", "application/json"},
    {".txt", "text/plain; charset=utf-8"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".gif", "image/gif"},
    {".webp", "image/webp"},
    {".ico", "image/x-icon"},
    {".woff2", "font/woff2"},
    {".woff", "font/woff"},
    {".ttf", "font/ttf"},
    {".wasm", "application/wasm"},
}};

bool ends_with_ignoring_case(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) {
    return false;
  }
  const auto tail = text.substr(text.size() - suffix.size());
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    const char c = tail[i];
    // Lowers ASCII letters only, so "LOGO.PNG" matches ".png".
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != suffix[i]) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::string_view content_type_for(std::string_view path, std::string_view content) {
  for (const auto& [extension, type] : kTypesByExtension) {
    if (ends_with_ignoring_case(path, extension)) {
      return type;
    }
  }
  // Reached only for unlisted extensions, such as a PNG image stored without one.
  if (content.starts_with("\x89PNG")) {
    return "image/png";
  }
  return "application/octet-stream";
}

}  // namespace halvorine

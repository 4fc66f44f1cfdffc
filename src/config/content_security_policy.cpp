#include "config/content_security_policy.h"

namespace halvorine {
namespace {

// The local Ollama server; the page never calls it itself, the policy only admits it.
constexpr std::string_view kLocalOllamaOrigin = "http://127.0.0.1:11434";

}  // namespace

Result<std::string> url_origin(std::string_view url) {
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) {
    return fail("URL has no scheme: " + std::string(url));
  }
  const auto scheme = url.substr(0, scheme_end);
  if (scheme != "https" && scheme != "http") {
    return fail("URL must be http or https: " + std::string(url));
  }
  const auto authority_start = scheme_end + 3;
  const auto authority_end = url.find_first_of("/?#", authority_start);
  const auto authority = url.substr(authority_start, authority_end == std::string_view::npos
                                                         ? std::string_view::npos
                                                         : authority_end - authority_start);
  if (authority.empty() || authority.find('@') != std::string_view::npos) {
    return fail("URL has no plain host: " + std::string(url));
  }
  return std::string(url.substr(0, authority_start)) + std::string(authority);
}

Result<std::string> base_content_security_policy(std::string_view cloud_base_url) {
  auto cloud_origin = url_origin(cloud_base_url);
  if (!cloud_origin) {
    return fail(cloud_origin.error());
  }
  // Fonts and styles ship inside the program, so no web-font service is admitted; the command
  // bridge needs only its own scheme.
  return "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; "
         "font-src 'self'; connect-src 'self' ipc: " +
         *cloud_origin + " " + std::string(kLocalOllamaOrigin);
}

std::string page_content_security_policy(std::string_view base,
                                         std::span<const std::string_view> hashes) {
  std::string policy(base);
  policy += "; script-src 'self'";
  for (const auto hash : hashes) {
    policy += ' ';
    policy += hash;
  }
  return policy;
}

}  // namespace halvorine

/*
 * Builds a WebKit context in which the page and its commands travel over custom schemes instead of
 * the network. A request for app is looked up through the page server and finished with the body,
 * type and policy it returns; a request for ipc goes straight to the command bridge. Both handlers
 * get raw pointers to the caller's objects.
 */
#include "platform/gui/web_context.h"

#include <string>

#include "platform/gui/scheme_response.h"

namespace halvorine::platform {
namespace {

// The data pointer is the page server registered below. Each way out finishes the request exactly
// once.
void serve_app_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto& pages = *static_cast<const PageServer*>(data);
  const char* host = nullptr;
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  // Percent escapes are left as they are, so the page server sees "%20" and not a space. A missing
  // or malformed URI gives no host and ends in the 404 below.
  std::unique_ptr<GUri, decltype(&g_uri_unref)> parsed(
      uri ? g_uri_parse(uri, G_URI_FLAGS_ENCODED, nullptr) : nullptr, g_uri_unref);
  if (parsed) {
    host = g_uri_get_host(parsed.get());
  }
  // Only one host exists: another one would be another origin, outside the page's policy.
  if (host == nullptr || std::string_view(host) != "main") {
    finish_scheme_request(request, 404, "", "text/plain");
    return;
  }
  const char* path = g_uri_get_path(parsed.get());
  // The path excludes query and fragment: a request for "/a.js?v=2" asks the page server for
  // "/a.js".
  auto resource = pages(path ? path : "/");
  if (!resource) {
    finish_scheme_request(request, 404, "", "text/plain");
    return;
  }
  std::vector<std::pair<std::string, std::string>> headers;
  if (!resource->content_security_policy.empty()) {
    headers.emplace_back("Content-Security-Policy", resource->content_security_policy);
  }
  finish_scheme_request(request, 200, std::move(resource->body), resource->content_type, headers);
}

}  // namespace

GObjectPtr<WebKitWebContext> make_web_context(const std::filesystem::path& data_directory,
                                              const PageServer& pages, CommandBridge& bridge) {
  const auto data = (data_directory / "webkit").string();
  const auto cache = (data_directory / "webkit-cache").string();
  GObjectPtr<WebKitWebsiteDataManager> data_manager(webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
  GObjectPtr<WebKitWebContext> context(
      webkit_web_context_new_with_website_data_manager(data_manager.get()));
  // Every page is local: nothing is worth caching for later.
  webkit_web_context_set_cache_model(context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // The cast only fits the untyped callback argument; the handler turns it back into a const
  // reference.
  webkit_web_context_register_uri_scheme(context.get(), "app", serve_app_request,
                                         const_cast<PageServer*>(&pages), nullptr);
  webkit_web_context_register_uri_scheme(context.get(), "ipc", CommandBridge::handle_request,
                                         &bridge, nullptr);
  // The security manager belongs to the context, so it is not released here.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context.get());
  // Secure keeps WebKit from treating the scheme as insecure content. CORS-enabled matters for
  // ipc, because the page on app calls it with fetch from another origin.
  webkit_security_manager_register_uri_scheme_as_secure(security, "app");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");
  webkit_security_manager_register_uri_scheme_as_secure(security, "ipc");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "ipc");
  return context;
}

}  // namespace halvorine::platform

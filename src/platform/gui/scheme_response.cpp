#include "platform/gui/scheme_response.h"

#include <memory>

#include "platform/glib_handles.h"

namespace halvorine::platform {

void finish_scheme_request(WebKitURISchemeRequest* request, int status, std::string body,
                           std::string_view content_type,
                           const std::vector<std::pair<std::string, std::string>>& headers) {
  const auto size = static_cast<gint64>(body.size());
  // The GBytes owns the body from here on and frees it with its last reference.
  auto owned_body = std::make_unique<std::string>(std::move(body));
  std::unique_ptr<GBytes, decltype(&g_bytes_unref)> bytes(
      g_bytes_new_with_free_func(
          owned_body->data(), owned_body->size(),
          [](gpointer data) { std::unique_ptr<std::string>(static_cast<std::string*>(data)); },
          owned_body.get()),
      g_bytes_unref);
  owned_body.release();
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), size));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), nullptr);
  const std::string type(content_type);
  webkit_uri_scheme_response_set_content_type(response.get(), type.c_str());
  SoupMessageHeaders* soup_headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // WebKit does not expose the content type to the page's scripts unless it is a header too.
  soup_message_headers_append(soup_headers, "Content-Type", type.c_str());
  soup_message_headers_append(soup_headers, "Cache-Control", "no-store");
  for (const auto& [name, value] : headers) {
    soup_message_headers_append(soup_headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response.get(), soup_headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace halvorine::platform

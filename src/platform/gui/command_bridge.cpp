#include "platform/gui/command_bridge.h"

#include <algorithm>
#include <atomic>
#include <memory>

#include "common/json_writer.h"
#include "platform/glib_handles.h"
#include "platform/gui/main_thread.h"
#include "platform/gui/scheme_response.h"

namespace halvorine::platform {
namespace {

// Far above any command's arguments; a larger body is refused instead of filling memory.
constexpr std::size_t kLargestBody = 64 * 1024 * 1024;

std::string percent_decode(std::string_view text) {
  std::unique_ptr<char, decltype(&g_free)> decoded(
      g_uri_unescape_segment(text.data(), text.data() + text.size(), nullptr), g_free);
  return decoded ? std::string(decoded.get()) : std::string();
}

Result<std::string> read_body(WebKitURISchemeRequest* request) {
  GObjectPtr<GInputStream> stream(webkit_uri_scheme_request_get_http_body(request));
  std::string body;
  if (!stream) {
    return body;
  }
  char buffer[16384];
  for (;;) {
    GError* raw_error = nullptr;
    const gssize count =
        g_input_stream_read(stream.get(), buffer, sizeof buffer, nullptr, &raw_error);
    GErrorPtr error(raw_error);
    if (count < 0) {
      return fail(error ? error->message : "the request body could not be read");
    }
    if (count == 0) {
      return body;
    }
    body.append(buffer, static_cast<std::size_t>(count));
    if (body.size() > kLargestBody) {
      return fail("the arguments are too large");
    }
  }
}

std::string envelope(const Result<std::string>& result) {
  if (result) {
    return "{\"ok\":" + *result + "}";
  }
  std::string text = "{\"error\":";
  json::append_quoted(text, result.error());
  return text + "}";
}

// The request stays alive until its one answer is sent on the main thread.
class PendingCall {
 public:
  explicit PendingCall(WebKitURISchemeRequest* request)
      : request_(static_cast<WebKitURISchemeRequest*>(g_object_ref(request))) {}

  void answer(const Result<std::string>& result) {
    if (answered_.exchange(true)) {
      return;
    }
    finish_scheme_request(request_.get(), 200, envelope(result), "application/json",
                          {{"Access-Control-Allow-Origin", std::string(kAppOrigin)}});
  }

 private:
  GObjectPtr<WebKitURISchemeRequest> request_;
  std::atomic<bool> answered_{false};
};

}  // namespace

bool is_app_page(std::string_view uri) {
  return uri.starts_with(kAppOrigin) && uri.size() > kAppOrigin.size() &&
         uri[kAppOrigin.size()] == '/';
}

CommandBridge::CommandBridge(
    std::function<void(std::string_view, std::string_view, BridgeReply)> commands,
    std::span<const std::string_view> granted_services, ServiceHandler services)
    : commands_(std::move(commands)),
      granted_services_(granted_services),
      services_(std::move(services)) {}

void CommandBridge::handle_request(WebKitURISchemeRequest* request, gpointer bridge) {
  static_cast<CommandBridge*>(bridge)->handle(request);
}

bool CommandBridge::comes_from_app_page(WebKitURISchemeRequest* request) const {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  if (view == nullptr || view != main_view_) {
    return false;
  }
  const char* page = webkit_web_view_get_uri(view);
  if (page == nullptr || !is_app_page(page)) {
    return false;
  }
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  return origin != nullptr && std::string_view(origin) == kAppOrigin && method != nullptr &&
         std::string_view(method) == "POST";
}

bool CommandBridge::grants(std::string_view service) const {
  return std::find(granted_services_.begin(), granted_services_.end(), service) !=
         granted_services_.end();
}

void CommandBridge::handle(WebKitURISchemeRequest* request) {
  // WebKit runs this handler even for pages whose answer CORS would then block, so the sender is
  // checked before anything runs.
  if (!comes_from_app_page(request)) {
    finish_scheme_request(request, 403, "", "text/plain");
    return;
  }
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  std::string_view path = raw_path ? raw_path : "";
  if (path.starts_with('/')) {
    path.remove_prefix(1);
  }
  const std::string name = percent_decode(path);
  auto call = std::make_shared<PendingCall>(request);
  auto body = read_body(request);
  if (!body) {
    call->answer(fail(body.error()));
    return;
  }
  if (body->empty()) {
    *body = "{}";
  }
  if (name.find(':') != std::string::npos) {
    call->answer(grants(name) ? services_(name, *body) : fail("The page may not call " + name));
    return;
  }
  commands_(name, *body, [call](Result<std::string> result) {
    run_on_main_thread([call, result = std::move(result)] { call->answer(result); },
                       WhenOnMainThread::run_now);
  });
}

}  // namespace halvorine::platform

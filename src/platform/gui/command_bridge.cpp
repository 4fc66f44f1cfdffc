/*
 * Turns requests from the page into calls of commands or granted services and sends the results
 * back as JSON envelopes. A request passes the sender check, then its name is decoded and its body
 * read. Services answer at once, while commands get a reply function that may be called later and
 * from another thread. Such replies move to the main thread, where the answer memory is consulted
 * and the request is finished.
 */
#include "platform/gui/command_bridge.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "common/json_writer.h"
#include "platform/glib_handles.h"
#include "platform/gui/main_thread.h"
#include "platform/gui/scheme_response.h"

namespace halvorine::platform {
namespace {

// Far above any command's arguments; a larger body is refused instead of filling memory.
constexpr std::size_t kLargestBody = 64 * 1024 * 1024;

// Gives an empty string for a malformed escape, as GLib returns null for it.
std::string percent_decode(std::string_view text) {
  std::unique_ptr<char, decltype(&g_free)> decoded(
      g_uri_unescape_segment(text.data(), text.data() + text.size(), nullptr), g_free);
  return decoded ? std::string(decoded.get()) : std::string();
}

// Blocks until the stream ends; a request without a body gives an empty text. The limit is tested
// after each piece is added, so the text can exceed it by at most one buffer.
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

// The result is inserted unquoted and must already be valid JSON: 5 with tag 3 becomes
// {"ok":5,"tag":3}. Error text is quoted here, and errors carry no tag.
std::string envelope(const Result<std::string>& result, std::uint64_t tag) {
  if (result) {
    return "{\"ok\":" + *result + ",\"tag\":" + std::to_string(tag) + "}";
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

  void answer(const Result<std::string>& result) { send(envelope(result, 0)); }

  // A successful answer equal to the one the page holds (`held_tag`) goes back as {"same":tag}.
  void answer(const Result<std::string>& result, AnswerMemory& memory, const std::string& name,
              const std::string& arguments, std::uint64_t held_tag) {
    if (!result) {
      answer(result);
      return;
    }
    // One answer is kept per command name, so a call with other arguments replaces it. The first
    // answer gets tag 1. If the same call then gives the same result and the page holds 1, only
    // the tag goes back; if the page holds nothing, the full text is sent again under tag 1. A
    // changed result takes the next tag.
    auto& held = memory.held[name];
    if (held.tag == 0 || held.arguments != arguments || held.result != *result) {
      held = {arguments, *result, ++memory.next_tag};
    } else if (held.tag == held_tag) {
      send("{\"same\":" + std::to_string(held.tag) + "}");
      return;
    }
    send(envelope(result, held.tag));
  }

 private:
  void send(const std::string& text) {
    // The exchange lets only the first answer through, so a reply called twice cannot finish the
    // request twice.
    if (answered_.exchange(true)) {
      return;
    }
    finish_scheme_request(request_.get(), 200, text, "application/json",
                          {{"Access-Control-Allow-Origin", std::string(kAppOrigin)}});
  }

  GObjectPtr<WebKitURISchemeRequest> request_;
  std::atomic<bool> answered_{false};
};

// The tag of the answer the page holds for this command, from "?held=<tag>"; 0 for none.
std::uint64_t held_answer_tag(WebKitURISchemeRequest* request) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const std::string_view text = uri ? uri : "";
  constexpr std::string_view kHeld = "?held=";
  const auto at = text.find(kHeld);
  if (at == std::string_view::npos) {
    return 0;
  }
  std::uint64_t tag = 0;
  for (const char digit : text.substr(at + kHeld.size())) {
    // The bound stops before the multiplication could overflow. A stray character also gives 0, so
    // "12&x" counts as holding nothing and the full answer is sent.
    if (digit < '0' || digit > '9' || tag > UINT64_MAX / 10 - 1) {
      return 0;
    }
    tag = tag * 10 + static_cast<std::uint64_t>(digit - '0');
  }
  return tag;
}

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

// The bridge arrives as a bare pointer, so it must outlive the scheme's registration.
void CommandBridge::handle_request(WebKitURISchemeRequest* request, gpointer bridge) {
  static_cast<CommandBridge*>(bridge)->handle(request);
}

// All of these must hold: the request comes from the main view, that view currently shows an
// application page, the Origin header matches exactly and the method is POST. Until set_main_view
// is called, every request is refused.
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
  // The query is cut off before decoding, so an escaped question mark stays part of the name.
  path = path.substr(0, path.find('?'));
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
  // The reply may run after this function has returned, so it owns copies of the name and
  // arguments. Sharing the memory keeps it valid even if the bridge is gone by then.
  commands_(name, *body,
            [call, memory = answers_, name, arguments = *body,
             held_tag = held_answer_tag(request)](Result<std::string> result) {
              run_on_main_thread(
                  [call, memory, name, arguments, held_tag, result = std::move(result)] {
                    call->answer(result, *memory, name, arguments, held_tag);
                  },
                  WhenOnMainThread::run_now);
            });
}

}  // namespace halvorine::platform

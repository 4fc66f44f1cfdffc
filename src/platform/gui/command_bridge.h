#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"
#include "platform/desktop.h"

namespace halvorine::platform {

// The origin of the application's own page; only it may call the program.
inline constexpr std::string_view kAppOrigin = "app://main";

// True for an address on the application's own origin.
bool is_app_page(std::string_view uri);

// The ipc: scheme handler. A call is POST ipc://localhost/<name> with the JSON arguments as its
// body, from the application's own page in the main view; any other request is refused with 403
// and runs nothing. Names with a ':' are framework services ("window:start_drag"), answered only
// when granted; the others are the program's commands.
// The last answer of each command (main thread only). The page says which answer it holds; when the
// next one is the same, a short "same" envelope goes back instead of the whole text again.
struct AnswerMemory {
  struct Held {
    std::string arguments;
    std::string result;
    std::uint64_t tag = 0;
  };
  std::map<std::string, Held, std::less<>> held;
  std::uint64_t next_tag = 0;
};

class CommandBridge {
 public:
  // Runs a granted framework service on the main thread: its JSON result or its error text.
  using ServiceHandler =
      std::function<Result<std::string>(std::string_view service, std::string_view arguments)>;

  CommandBridge(std::function<void(std::string_view, std::string_view, BridgeReply)> commands,
                std::span<const std::string_view> granted_services, ServiceHandler services);

  void set_main_view(WebKitWebView* view) { main_view_ = view; }

  // Signature of a WebKitURISchemeRequestCallback, with the bridge as the data.
  static void handle_request(WebKitURISchemeRequest* request, gpointer bridge);

 private:
  void handle(WebKitURISchemeRequest* request);
  bool comes_from_app_page(WebKitURISchemeRequest* request) const;
  bool grants(std::string_view service) const;

  std::function<void(std::string_view, std::string_view, BridgeReply)> commands_;
  std::span<const std::string_view> granted_services_;
  ServiceHandler services_;
  WebKitWebView* main_view_ = nullptr;
  // Each command's last answer, so that an equal one is not sent to the page again.
  std::shared_ptr<AnswerMemory> answers_ = std::make_shared<AnswerMemory>();
};

}  // namespace halvorine::platform

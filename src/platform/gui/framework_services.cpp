/*
 * Carries out the framework services that the page can name, by matching the service text and
 * acting on the window or the desktop. Arguments are checked before anything happens, and services
 * with nothing to report answer with JSON null. Whether the page may call a service is not decided
 * here; the caller must have checked that.
 */
#include "platform/gui/framework_services.h"

#include <gio/gio.h>

#include <array>

#include "platform/gui/main_window.h"

namespace halvorine::platform {
namespace {

constexpr std::string_view kNothing = "null";

Result<std::string> text_argument(const json::Json& arguments, const char* key,
                                  std::string_view service) {
  const auto found = arguments.find(key);
  if (found == arguments.end() || !found->is_string()) {
    return fail(std::string(service) + " needs the text argument " + key);
  }
  return found->get<std::string>();
}

Result<std::string> open_url(const json::Json& arguments) {
  auto url = text_argument(arguments, "url", "shell:open");
  if (!url) {
    return fail(url.error());
  }
  if (!may_open_externally(*url)) {
    return fail("Only web, mail and telephone addresses can be opened");
  }
  // Launching is asynchronous and no callback is given, so the answer means that the address was
  // handed over, not that a program opened it.
  g_app_info_launch_default_for_uri_async(url->c_str(), nullptr, nullptr, nullptr, nullptr);
  return std::string(kNothing);
}

}  // namespace

bool may_open_externally(std::string_view url) {
  constexpr std::array<std::string_view, 4> kSchemes{"http://", "https://", "mailto:", "tel:"};
  for (const auto scheme : kSchemes) {
    if (url.size() > scheme.size() &&
        g_ascii_strncasecmp(url.data(), scheme.data(), scheme.size()) == 0) {
      return true;
    }
  }
  return false;
}

Result<std::string> call_framework_service(MainWindow& window, std::string_view service,
                                           const json::Json& arguments) {
  if (service == "window:start_drag") {
    window.start_drag();
    return std::string(kNothing);
  }
  if (service == "window:toggle_maximize") {
    window.toggle_maximize();
    return std::string(kNothing);
  }
  if (service == "shell:open") {
    return open_url(arguments);
  }
  if (service == "process:restart") {
    // Answers only when the program could not be started.
    const auto restarted = window.restart();
    return fail(restarted ? "the program did not start again" : restarted.error());
  }
  if (service == "notification:notify") {
    auto title = text_argument(arguments, "title", service);
    if (!title) {
      return fail(title.error());
    }
    const auto body = arguments.find("body");
    // The body is optional; a missing one or one that is not text becomes empty instead of an
    // error.
    window.notify(*title, body != arguments.end() && body->is_string() ? body->get<std::string>()
                                                                       : std::string());
    return std::string(kNothing);
  }
  return fail("Unknown framework service " + std::string(service));
}

}  // namespace halvorine::platform

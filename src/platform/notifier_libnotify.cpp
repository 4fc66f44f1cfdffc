#include <libnotify/notify.h>

#include <memory>
#include <mutex>
#include <string>

#include "common/unicode.h"
#include "platform/glib_handles.h"
#include "platform/notifier.h"

namespace halvorine::platform {
namespace {

struct GFree {
  void operator()(gpointer memory) const { g_free(memory); }
};
using GCharPtr = std::unique_ptr<gchar, GFree>;

struct ServerCapsFree {
  void operator()(GList* caps) const { g_list_free_full(caps, g_free); }
};
using ServerCaps = std::unique_ptr<GList, ServerCapsFree>;

// Servers that list "body-markup" read tags and entities in the body; everything else shows the
// body as it is. Asked on every notification, since the server may change during a session.
bool server_reads_body_markup() {
  const ServerCaps caps(notify_get_server_caps());
  for (const GList* cap = caps.get(); cap != nullptr; cap = cap->next) {
    if (g_strcmp0(static_cast<const char*>(cap->data), "body-markup") == 0) {
      return true;
    }
  }
  return false;
}

class LibnotifyNotifier final : public Notifier {
 public:
  explicit LibnotifyNotifier(std::string app_name) {
    if (!notify_is_initted()) {
      notify_init(app_name.c_str());
    }
  }

  void show(const std::string& title, const std::string& body) override {
    // libnotify keeps one connection for the process; one notification at a time uses it.
    std::lock_guard lock(mutex_);
    if (!notify_is_initted()) {
      return;
    }
    // D-Bus carries only valid UTF-8.
    const std::string summary = unicode::lossy(title);
    std::string shown_body = unicode::lossy(body);
    // Without a server both calls fail at once; nothing is retried.
    if (server_reads_body_markup()) {
      const GCharPtr escaped(g_markup_escape_text(shown_body.c_str(), -1));
      shown_body = escaped.get();
    }
    const GObjectPtr<NotifyNotification> notification(
        notify_notification_new(summary.c_str(), shown_body.c_str(), nullptr));
    if (!notification) {
      return;
    }
    GError* raw_error = nullptr;
    notify_notification_show(notification.get(), &raw_error);
    const GErrorPtr ignored(raw_error);
  }

 private:
  std::mutex mutex_;
};

}  // namespace

std::unique_ptr<Notifier> make_system_notifier(std::string app_name) {
  return std::make_unique<LibnotifyNotifier>(std::move(app_name));
}

}  // namespace halvorine::platform

#include "platform/gui/gtk_desktop.h"

#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <string>

namespace halvorine::platform {
namespace {

// The program writes nothing to standard output or error but its start-up failures.
GLogWriterOutput drop_log_message(GLogLevelFlags, const GLogField*, gsize, gpointer) {
  return G_LOG_WRITER_HANDLED;
}

class GtkDesktop final : public Desktop {
 public:
  Result<int> run_event_loop(std::function<Status()> setup) override {
    g_log_set_writer_func(drop_log_message, nullptr, nullptr);
    if (!gtk_init_check(nullptr, nullptr)) {
      return fail("cannot open the display");
    }
    setup_ = std::move(setup);
    g_idle_add(
        [](gpointer self) -> gboolean {
          static_cast<GtkDesktop*>(self)->run_setup();
          return G_SOURCE_REMOVE;
        },
        this);
    gtk_main();
    if (setup_error_) {
      return fail(*setup_error_);
    }
    return exit_code_;
  }

  void post_to_main(std::function<void()> task) override {
    auto boxed = std::make_unique<std::function<void()>>(std::move(task));
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer data) -> gboolean {
          try {
            (*static_cast<std::function<void()>*>(data))();
          } catch (...) {
            // A task's failure must not unwind into GLib.
          }
          return G_SOURCE_REMOVE;
        },
        boxed.release(),
        [](gpointer data) {
          std::unique_ptr<std::function<void()>>(static_cast<std::function<void()>*>(data));
        });
  }

  void show_main_window() override {}

  void navigate_main_window(std::string_view) override {}

  void quit(int exit_code) override {
    exit_code_ = exit_code;
    gtk_main_quit();
  }

 private:
  void run_setup() {
    auto result = setup_();
    if (!result) {
      setup_error_ = result.error();
      gtk_main_quit();
    }
  }

  std::function<Status()> setup_;
  std::optional<std::string> setup_error_;
  int exit_code_ = 0;
};

}  // namespace

std::unique_ptr<Desktop> make_gtk_desktop() {
  return std::make_unique<GtkDesktop>();
}

}  // namespace halvorine::platform

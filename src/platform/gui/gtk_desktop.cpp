#include "platform/gui/gtk_desktop.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "config/build_settings.h"

#include "platform/gui/instance_activation.h"
#include "platform/gui/main_thread.h"
#include "platform/gui/main_window.h"
#include "platform/gui/tray_indicator.h"

namespace halvorine::platform {
namespace {

// How long a thread that is about to replace the process waits for the main thread to save the
// window's state.
constexpr auto kStateSaveWait = std::chrono::seconds(2);

// The program writes nothing to standard output or error but its start-up failures.
GLogWriterOutput drop_log_message(GLogLevelFlags, const GLogField*, gsize, gpointer) {
  return G_LOG_WRITER_HANDLED;
}

// While the loop runs, standard output and error (which WebKit's own processes inherit and write
// warnings to) lead nowhere; they come back for the failure that may end the loop.
class SilencedOutput {
 public:
  SilencedOutput() {
    const int null_device = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null_device < 0) {
      return;
    }
    saved_output_ = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    saved_error_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    ::dup2(null_device, STDOUT_FILENO);
    ::dup2(null_device, STDERR_FILENO);
    ::close(null_device);
  }
  ~SilencedOutput() {
    restore(saved_output_, STDOUT_FILENO);
    restore(saved_error_, STDERR_FILENO);
  }
  SilencedOutput(const SilencedOutput&) = delete;
  SilencedOutput& operator=(const SilencedOutput&) = delete;

 private:
  static void restore(int saved, int target) {
    if (saved >= 0) {
      ::dup2(saved, target);
      ::close(saved);
    }
  }
  int saved_output_ = -1;
  int saved_error_ = -1;
};

class GtkDesktop final : public Desktop {
 public:
  Result<int> run_event_loop(std::function<Status()> setup) override {
    g_log_set_writer_func(drop_log_message, nullptr, nullptr);
    // The window's class (X11) and application id (Wayland) are the identifier, which names the
    // desktop entry too, so that the desktop matches the window to its entry and icon.
    g_set_prgname(build_settings::kIdentifier);
    gdk_set_program_class(build_settings::kIdentifier);
    if (!gtk_init_check(nullptr, nullptr)) {
      return fail("cannot open the display");
    }
    // The session ends the program with a signal: leave as through the tray's quit.
    const guint terminate_source = g_unix_signal_add(SIGTERM, on_quit_signal, this);
    const guint interrupt_source = g_unix_signal_add(SIGINT, on_quit_signal, this);
    // The interface is always dark; the window frame and the tray menu follow it.
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
    setup_ = std::move(setup);
    run_on_main_thread([this] { run_setup(); });
    {
      SilencedOutput silenced;
      gtk_main();
    }
    g_source_remove(terminate_source);
    g_source_remove(interrupt_source);
    // Every way out (the window closed, the tray's quit, a signal) keeps the window's place.
    if (main_window_) {
      main_window_->save_state();
    }
    if (setup_error_) {
      return fail(*setup_error_);
    }
    return exit_code_;
  }

  void post_to_main(std::function<void()> task) override { run_on_main_thread(std::move(task)); }

  Status open_main_window(MainWindowOptions options) override {
    const auto data_directory = options.data_directory;
    auto window = MainWindow::create(std::move(options), [this] { quit(0); });
    if (!window) {
      return fail(window.error());
    }
    main_window_ = std::move(*window);
    // A second start on the same data folder shows this window instead of running twice.
    auto listener = ActivationListener::listen(data_directory, [this] { show_main_window(); });
    if (listener) {
      activation_ = std::move(*listener);
    }
    main_window_->present();
    return {};
  }

  void show_main_window() override {
    if (main_window_) {
      main_window_->present();
    }
  }

  void navigate_main_window(std::string_view view) override {
    if (main_window_) {
      main_window_->navigate(view);
    }
  }

  void quit(int exit_code) override {
    exit_code_ = exit_code;
    gtk_main_quit();
  }

  std::unique_ptr<TrayMenu> make_tray(std::string_view title,
                                      std::span<const TrayMenuEntry> entries, const TrayIcon& icon,
                                      TrayChoice on_choice) override {
    return make_system_tray(title, entries, icon, std::move(on_choice));
  }

  void save_main_window_state() override {
    if (g_main_context_is_owner(g_main_context_default())) {
      if (main_window_) {
        main_window_->save_state();
      }
      return;
    }
    auto saved = std::make_shared<std::promise<void>>();
    auto done = saved->get_future();
    run_on_main_thread([this, saved] {
      if (main_window_) {
        main_window_->save_state();
      }
      saved->set_value();
    });
    done.wait_for(kStateSaveWait);
  }

  bool activate_running_instance(const std::filesystem::path& data_directory) override {
    return request_activation(data_directory);
  }

 private:
  static gboolean on_quit_signal(gpointer self) {
    static_cast<GtkDesktop*>(self)->quit(0);
    return G_SOURCE_CONTINUE;
  }

  // Runs inside a GLib callback: nothing may unwind out of it.
  void run_setup() {
    Status result;
    try {
      result = setup_();
    } catch (const std::exception& error) {
      result = fail(error.what());
    } catch (...) {
      result = fail("unknown error");
    }
    if (!result) {
      setup_error_ = result.error();
      gtk_main_quit();
    }
  }

  std::function<Status()> setup_;
  std::optional<std::string> setup_error_;
  int exit_code_ = 0;
  std::unique_ptr<MainWindow> main_window_;
  std::unique_ptr<ActivationListener> activation_;
};

}  // namespace

std::unique_ptr<Desktop> make_gtk_desktop() {
  return std::make_unique<GtkDesktop>();
}

}  // namespace halvorine::platform

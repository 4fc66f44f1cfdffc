#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "common/result.h"
#include "platform/desktop.h"
#include "platform/glib_handles.h"
#include "platform/gui/command_bridge.h"
#include "platform/window_state.h"

namespace halvorine::platform {

// The `main` window: an undecorated title bar with the window buttons floating over the top-left
// corner of the page, which fills the window.
class MainWindow {
 public:
  // `on_close` runs when the user closes the window (its state is saved first).
  static Result<std::unique_ptr<MainWindow>> create(MainWindowOptions options,
                                                    std::function<void()> on_close);
  MainWindow(MainWindowOptions options, std::function<void()> on_close);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  void present();
  void navigate(std::string_view view);
  void start_drag();
  void toggle_maximize();
  void notify(const std::string& title, const std::string& body);
  // Writes the window's size, position and state to the data folder.
  void save_state();
  // Saves the state, then runs the installed program, with this process's arguments, in place of
  // this process. Returns only when that failed.
  Status restart();

 private:
  Status build();
  void restore_state();
  void remember_normal_geometry();
  Result<std::string> call_service(std::string_view service, std::string_view arguments);

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_configure(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self);
  static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason,
                                        gpointer);
  static void on_view_close(WebKitWebView*, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                    gpointer self);

  MainWindowOptions options_;
  std::function<void()> on_close_;
  CommandBridge bridge_;
  GObjectPtr<WebKitWebContext> context_;
  GtkWidget* window_ = nullptr;  // owned by GTK once shown; destroyed with this object
  WebKitWebView* view_ = nullptr;
  WindowState geometry_;
  // The installed program, as it was when this process started: a restart runs what is installed
  // there then, not this process's own file, which an update may have replaced.
  std::filesystem::path program_;
  bool closing_ = false;
  // The press that a drag region's move starts from.
  struct Press {
    guint button;
    guint32 time;
    double x_root;
    double y_root;
  };
  std::optional<Press> last_press_;
};

}  // namespace halvorine::platform

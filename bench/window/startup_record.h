#pragma once

#include <glib.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>

#include "platform/glib_handles.h"

namespace halvorine::bench {

// The start-up of one window, timed from the launch time that the caller passed in: to the page's
// first load-finished, and, when a ready script is given, to the first moment the page answers
// it with true (start to interactive). Once both are known and the page has settled, appends one
// figures line with the memory of the process tree and calls `finish(0)`; when they are not
// known within 30 s, calls `finish(1)` and writes nothing.
class StartupRecord {
 public:
  StartupRecord(std::string figures_file, std::string variant, std::string launch_ns,
                std::function<void(int)> finish);
  ~StartupRecord();
  StartupRecord(const StartupRecord&) = delete;
  StartupRecord& operator=(const StartupRecord&) = delete;

  // Call before the view commits its first load (a later call still times it, from its
  // load-finished on). `ready_script` is an expression that the page
  // evaluates to true once it is interactive.
  void watch(WebKitWebView* view, std::optional<std::string> ready_script);

 private:
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static gboolean on_probe_tick(gpointer self);
  static void on_probe_answer(GObject* view, GAsyncResult* result, gpointer self);
  static gboolean on_deadline(gpointer self);

  void start_probing();
  void stop_probing();
  void record_if_complete();

  std::string figures_file_;
  std::string variant_;
  std::string launch_ns_;
  std::function<void(int)> finish_;
  platform::GObjectPtr<WebKitWebView> view_;
  std::optional<std::string> ready_script_;
  std::optional<double> page_loaded_ms_;
  std::optional<double> interactive_ms_;
  guint probe_source_ = 0;
  guint deadline_source_ = 0;
  bool asking_ = false;
  bool recording_ = false;
};

}  // namespace halvorine::bench

// The program as it starts for a user, measured: start-up to the page's load-finished and to an
// interactive shell (the rail and the view's header in the page, and the page answering), then
// the memory of its process tree once the page has settled. Appends one figures line to argv[1].
// The profile must let the shell open (onboarding done, a watch linked).
//
//   halvorine_window_bench <figures file> <launch time, ns since 1970>

#include <glib-object.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <memory>
#include <string>

#include "app/run.h"
#include "config/interface_files.h"
#include "platform/gui/gtk_desktop.h"
#include "startup_record.h"

namespace {

constexpr const char* kShellReady =
    "document.querySelector('[data-testid=rail]') !== null &&"
    " document.querySelector('[data-testid=view-header]') !== null";

// The program's web view is met at its first load's start, before the page can commit, so the
// program needs no hook for the bench.
gboolean watch_first_web_view(GSignalInvocationHint*, guint, const GValue* values, gpointer data) {
  auto& record = *static_cast<halvorine::bench::StartupRecord*>(data);
  record.watch(WEBKIT_WEB_VIEW(g_value_get_object(&values[0])), kShellReady);
  return FALSE;  // once
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: halvorine_window_bench <figures file> <launch ns>\n");
    return 2;
  }
  auto desktop = halvorine::platform::make_gtk_desktop();
  auto& running = *desktop;
  halvorine::bench::StartupRecord record(argv[1], "halvorine", argv[2],
                                         [&running](int status) { running.quit(status); });
  // A signal is known once its class is.
  const std::unique_ptr<void, decltype(&g_type_class_unref)> web_view_class(
      g_type_class_ref(WEBKIT_TYPE_WEB_VIEW), g_type_class_unref);
  g_signal_add_emission_hook(g_signal_lookup("load-changed", WEBKIT_TYPE_WEB_VIEW), 0,
                             watch_first_web_view, &record, nullptr);
  return halvorine::run(running, {.interface_files = halvorine::interface_files()});
}

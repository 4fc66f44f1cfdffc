// The program as it starts for a user, measured: start-up to the page's load-finished and to an
// interactive shell (the rail and the view's header in the page, and the page answering), then
// the memory of its process tree once the page has settled. Appends one figures line to argv[1].
// The profile must let the shell open (onboarding done, a watch linked).
//
//   halvorine_window_bench <figures file> <launch time, ns since 1970>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>

#include "app/run.h"
#include "config/interface_files.h"
#include "platform/gui/gtk_desktop.h"
#include "startup_record.h"

namespace {

constexpr const char* kShellReady =
    "document.querySelector('[data-testid=rail]') !== null &&"
    " document.querySelector('[data-testid=view-header]') !== null";

WebKitWebView* web_view_in(GtkWidget* widget) {
  if (WEBKIT_IS_WEB_VIEW(widget)) {
    return WEBKIT_WEB_VIEW(widget);
  }
  WebKitWebView* found = nullptr;
  if (GTK_IS_CONTAINER(widget)) {
    gtk_container_forall(
        GTK_CONTAINER(widget),
        [](GtkWidget* child, gpointer result) {
          auto& view = *static_cast<WebKitWebView**>(result);
          if (view == nullptr) {
            view = web_view_in(child);
          }
        },
        &found);
  }
  return found;
}

// The program's window is found among the toplevels as soon as it exists, before its page can
// commit (that takes the web process's start), so the program needs no hook for the bench.
gboolean watch_once_window_exists(gpointer data) {
  auto& record = *static_cast<halvorine::bench::StartupRecord*>(data);
  GList* toplevels = gtk_window_list_toplevels();
  WebKitWebView* view = nullptr;
  for (GList* each = toplevels; each != nullptr && view == nullptr; each = each->next) {
    view = web_view_in(GTK_WIDGET(each->data));
  }
  g_list_free(toplevels);
  if (view == nullptr) {
    return G_SOURCE_CONTINUE;
  }
  record.watch(view, kShellReady);
  return G_SOURCE_REMOVE;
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
  g_timeout_add(1, watch_once_window_exists, &record);
  return halvorine::run(running, {.interface_files = halvorine::interface_files()});
}

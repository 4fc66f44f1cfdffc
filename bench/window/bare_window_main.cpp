// The yardstick: a bare WebKitGTK window with WebKit's defaults, 1060 by 720, showing the same
// embedded page through an app:// scheme, or with "small" a page of one line. Measured like the
// program. Appends one figures line.
//
//   bare_window_bench <figures file> <launch time, ns since 1970> [small]

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <memory>
#include <string>

#include "config/builtin_configuration.h"
#include "config/embedded_files.h"
#include "config/interface_files.h"
#include "platform/glib_handles.h"
#include "process_memory.h"

namespace {

struct Bench {
  std::string figures_file;
  std::string launch_ns;
  std::string policy;
  std::string variant;
};

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto& bench = *static_cast<Bench*>(data);
  auto file = halvorine::serve_embedded_file(halvorine::interface_files(), bench.policy,
                                             webkit_uri_scheme_request_get_path(request));
  const std::string body = file ? file->body : std::string();
  std::unique_ptr<GBytes, decltype(&g_bytes_unref)> bytes(g_bytes_new(body.data(), body.size()),
                                                          g_bytes_unref);
  halvorine::platform::GObjectPtr<GInputStream> stream(
      g_memory_input_stream_new_from_bytes(bytes.get()));
  halvorine::platform::GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(body.size())));
  webkit_uri_scheme_response_set_content_type(response.get(),
                                              file ? file->content_type.c_str() : "text/plain");
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_FINISHED) {
    return;
  }
  g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(on_load_changed), data);
  const auto& bench = *static_cast<Bench*>(data);
  halvorine::bench::record_when_settled(bench.figures_file, bench.variant,
                                        halvorine::bench::milliseconds_since(bench.launch_ns),
                                        [] { gtk_main_quit(); });
}

}  // namespace

int main(int argc, char** argv) {
  const bool small = argc == 4 && std::string(argv[3]) == "small";
  if (argc != 3 && !small) {
    std::fprintf(stderr, "usage: bare_window_bench <figures file> <launch ns> [small]\n");
    return 2;
  }
  gtk_init(nullptr, nullptr);
  Bench bench{argv[1], argv[2], halvorine::build_configuration()->content_security_policy,
              small ? "bare-small" : "bare"};
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "app", serve, &bench, nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1060, 720);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &bench);
  if (small) {
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view),
                              "<!doctype html><title>Bare</title><p>A small page.</p>", nullptr);
  } else {
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "app://main/index.html");
  }
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}

// The yardstick: a bare WebKitGTK window with WebKit's defaults, 1060 by 720, showing the same
// embedded page through an app:// scheme, or with "small" a page of one line, which is
// interactive once its line is in the page. Measured like the program. Appends one figures line.
//
//   bare_window_bench <figures file> <launch time, ns since 1970> [small]

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "config/builtin_configuration.h"
#include "config/embedded_files.h"
#include "config/interface_files.h"
#include "platform/glib_handles.h"
#include "startup_record.h"

namespace {

constexpr const char* kSmallPage = "<!doctype html><title>Bare</title><p>A small page.</p>";
constexpr const char* kSmallPageReady = "document.querySelector('p') !== null";

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto& policy = *static_cast<std::string*>(data);
  auto file = halvorine::serve_embedded_file(halvorine::interface_files(), policy,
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

}  // namespace

int main(int argc, char** argv) {
  const bool small = argc == 4 && std::string(argv[3]) == "small";
  if (argc != 3 && !small) {
    std::fprintf(stderr, "usage: bare_window_bench <figures file> <launch ns> [small]\n");
    return 2;
  }
  gtk_init(nullptr, nullptr);
  std::string policy = halvorine::build_configuration()->content_security_policy;
  int status = 0;
  halvorine::bench::StartupRecord record(argv[1], small ? "bare-small" : "bare", argv[2],
                                         [&status](int finished) {
                                           status = finished;
                                           gtk_main_quit();
                                         });
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "app", serve, &policy, nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1060, 720);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  // The same page without the program's bridge never shows the shell: only its load is timed.
  record.watch(WEBKIT_WEB_VIEW(view),
               small ? std::optional<std::string>(kSmallPageReady) : std::nullopt);
  if (small) {
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kSmallPage, nullptr);
  } else {
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "app://main/index.html");
  }
  gtk_widget_show_all(window);
  gtk_main();
  return status;
}

// The program as it starts for a user, measured: start-up to the page's load-finished, then the
// memory of its process tree once the page has settled. Appends one figures line to argv[1].
//
//   halvorine_window_bench <figures file> <launch time, ns since 1970>

#include <glib.h>

#include <cstdio>
#include <string>

#include "app/run.h"
#include "config/interface_files.h"
#include "platform/gui/gtk_desktop.h"
#include "process_memory.h"

namespace {

constexpr guint kSettleMilliseconds = 1500;

struct Measurement {
  std::string figures_file;
  std::string launch_ns;
  double startup_ms = 0;
  halvorine::platform::Desktop* desktop = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: halvorine_window_bench <figures file> <launch ns>\n");
    return 2;
  }
  auto desktop = halvorine::platform::make_gtk_desktop();
  Measurement measurement{argv[1], argv[2], 0, desktop.get()};
  return halvorine::run(
      *desktop,
      {.interface_files = halvorine::interface_files(),
       .automation = false,
       .on_page_loaded = [&measurement] {
         measurement.startup_ms = halvorine::bench::milliseconds_since(measurement.launch_ns);
         g_timeout_add(
             kSettleMilliseconds,
             [](gpointer data) -> gboolean {
               auto& m = *static_cast<Measurement*>(data);
               halvorine::bench::append_figures(m.figures_file, "halvorine", m.startup_ms,
                                                halvorine::bench::memory_of_process_tree());
               m.desktop->quit(0);
               return G_SOURCE_REMOVE;
             },
             &measurement);
       }});
}

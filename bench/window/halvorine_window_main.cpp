// The program as it starts for a user, measured: start-up to the page's load-finished, then the
// memory of its process tree once the page has settled. Appends one figures line to argv[1].
//
//   halvorine_window_bench <figures file> <launch time, ns since 1970>

#include <cstdio>
#include <string>

#include "app/run.h"
#include "config/interface_files.h"
#include "platform/gui/gtk_desktop.h"
#include "process_memory.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: halvorine_window_bench <figures file> <launch ns>\n");
    return 2;
  }
  const std::string figures_file = argv[1];
  const std::string launch_ns = argv[2];
  auto desktop = halvorine::platform::make_gtk_desktop();
  auto& running = *desktop;
  return halvorine::run(
      running,
      {.interface_files = halvorine::interface_files(), .automation = false, .on_page_loaded = [&] {
         halvorine::bench::record_when_settled(figures_file, "halvorine",
                                               halvorine::bench::milliseconds_since(launch_ns),
                                               [&running] { running.quit(0); });
       }});
}

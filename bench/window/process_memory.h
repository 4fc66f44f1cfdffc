#pragma once

#include <functional>
#include <optional>
#include <string>

namespace halvorine::bench {

// Resident and proportional set sizes of this process and all its descendants (WebKit's web and
// network processes), in KiB.
struct ProcessMemory {
  long rss_kib = 0;
  long pss_kib = 0;
  int processes = 0;
};
ProcessMemory memory_of_process_tree();

// Milliseconds since `launch_ns` (CLOCK_REALTIME nanoseconds, as `date +%s%N` prints them).
double milliseconds_since(const std::string& launch_ns);

// Milliseconds from the launch to the page's first load-finished, and to the moment it was
// interactive when that was measured.
struct StartupTimes {
  double page_loaded_ms = 0;
  std::optional<double> interactive_ms;
};

// Appends one line "<variant> startup_ms=<..> [shell_ms=<..>] rss_kib=<..> pss_kib=<..>
// processes=<..>".
void append_figures(const std::string& file, const std::string& variant, const StartupTimes& times,
                    const ProcessMemory& memory);

// On the GTK main loop: lets the page settle for 1.5 s, appends the figures of `variant` with the
// memory of the process tree at that moment, then runs `done`.
void record_when_settled(std::string figures_file, std::string variant, StartupTimes times,
                         std::function<void()> done);

}  // namespace halvorine::bench

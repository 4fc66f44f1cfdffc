#pragma once

#include <functional>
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

// Appends one line "<variant> startup_ms=<..> rss_kib=<..> pss_kib=<..> processes=<..>".
void append_figures(const std::string& file, const std::string& variant, double startup_ms,
                    const ProcessMemory& memory);

// On the GTK main loop: lets the page settle for 1.5 s, appends the figures of `variant` with the
// memory of the process tree at that moment, then runs `done`.
void record_when_settled(std::string figures_file, std::string variant, double startup_ms,
                         std::function<void()> done);

}  // namespace halvorine::bench

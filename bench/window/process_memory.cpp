/*
 * Finds every descendant of this process from the parent links in /proc, sums their memory and
 * appends it with the start-up times as one text line. A one-shot GLib timer ties these steps
 * together: it waits, measures, writes, then calls back.
 */
#include "process_memory.h"

#include <glib.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <vector>

namespace halvorine::bench {
namespace {

// The value in KiB of the first line of `file` that starts with `key`.
long field_kib(const std::filesystem::path& file, const std::string& key) {
  // A file that can't be opened, as when the process has just exited, yields no lines and so
  // counts as 0.
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) == 0) {
      // For "VmRSS:    1234 kB" the rest is "    1234 kB"; stol skips the spaces and stops at the
      // unit, giving 1234.
      return std::stol(line.substr(key.size()));
    }
  }
  return 0;
}

pid_t parent_of(const std::filesystem::path& stat_file) {
  std::ifstream in(stat_file);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The name may itself hold spaces and parentheses, so fields are counted from the last ")": "12
  // (Web (x)) S 7" leaves "S 7", hence parent 7. The -1 for unreadable text matches no real pid.
  const auto after_name = text.rfind(')');
  if (after_name == std::string::npos) {
    return -1;
  }
  std::istringstream rest(text.substr(after_name + 2));
  std::string state;
  pid_t parent = -1;
  rest >> state >> parent;
  return parent;
}

}  // namespace

ProcessMemory memory_of_process_tree() {
  std::map<pid_t, pid_t> parents;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const auto name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") == std::string::npos) {
      parents[std::stoi(name)] = parent_of(entry.path() / "stat");
    }
  }
  std::vector<pid_t> tree{::getpid()};
  // The vector grows while it is walked, so it is indexed; push_back could invalidate iterators.
  // With 5 the parent of 6 and 6 of 8, it becomes 5, 6, 8.
  for (std::size_t i = 0; i < tree.size(); ++i) {
    for (const auto& [pid, parent] : parents) {
      if (parent == tree[i]) {
        tree.push_back(pid);
      }
    }
  }
  ProcessMemory memory;
  for (const pid_t pid : tree) {
    const std::filesystem::path proc = "/proc/" + std::to_string(pid);
    memory.rss_kib += field_kib(proc / "status", "VmRSS:");
    memory.pss_kib += field_kib(proc / "smaps_rollup", "Pss:");
    ++memory.processes;
  }
  return memory;
}

double milliseconds_since(const std::string& launch_ns) {
  const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  // Subtracts as integers first, because a double can't hold present-day epoch nanoseconds
  // exactly. A difference of 2500000 gives 2.5.
  return static_cast<double>(now - std::stoll(launch_ns)) / 1e6;
}

void append_figures(const std::string& file, const std::string& variant, const StartupTimes& times,
                    const ProcessMemory& memory) {
  std::ofstream out(file, std::ios::app);
  out << variant << " startup_ms=" << times.page_loaded_ms;
  if (times.interactive_ms) {
    out << " shell_ms=" << *times.interactive_ms;
  }
  out << " rss_kib=" << memory.rss_kib << " pss_kib=" << memory.pss_kib
      << " processes=" << memory.processes << "\n";
}

void record_when_settled(std::string figures_file, std::string variant, StartupTimes times,
                         std::function<void()> done) {
  constexpr guint kSettleMilliseconds = 1500;
  struct Pending {
    std::string figures_file;
    std::string variant;
    StartupTimes times;
    std::function<void()> done;
  };
  auto pending = std::make_unique<Pending>(
      Pending{std::move(figures_file), std::move(variant), times, std::move(done)});
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, kSettleMilliseconds,
      [](gpointer data) -> gboolean {
        const auto& p = *static_cast<Pending*>(data);
        // Measured before done runs, since done may end the program.
        append_figures(p.figures_file, p.variant, p.times, memory_of_process_tree());
        p.done();
        return G_SOURCE_REMOVE;
      },
      pending.release(),
      [](gpointer data) { std::unique_ptr<Pending>(static_cast<Pending*>(data)); });
}

}  // namespace halvorine::bench

/*
 * Helps tests follow processes through a log with one JSON object per line: it reads the recorded
 * runs, waits for more of them, and checks or kills the processes they name. Waiting is done by
 * polling, with the whole log read again in each round.
 */
#include "support/fake_codex.h"

#include <signal.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace halvorine::test_support {

std::filesystem::path fake_codex_path() {
  return std::filesystem::path(HALVORINE_TEST_SUPPORT_DIR) / "fake_codex";
}

std::filesystem::path fake_codex_wrapper_path() {
  return std::filesystem::path(HALVORINE_TEST_SUPPORT_DIR) / "fake_codex_wrapper";
}

std::vector<json::Json> fake_codex_runs(const std::filesystem::path& log) {
  std::vector<json::Json> runs;
  std::ifstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    // Lines that do not parse are skipped, such as one still being written. A log that cannot be
    // opened gives no runs.
    if (auto run = json::parse(line)) {
      runs.push_back(std::move(*run));
    }
  }
  return runs;
}

std::vector<json::Json> wait_for_fake_codex_runs(const std::filesystem::path& log,
                                                 std::size_t count,
                                                 std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  auto runs = fake_codex_runs(log);
  while (runs.size() < count && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    runs = fake_codex_runs(log);
  }
  // On a timeout this returns the runs found so far, so the caller must check the count.
  return runs;
}

bool process_gone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) {
    return true;
  }
  std::string content((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The state follows the parenthesised command name.
  const auto name_end = content.rfind(')');
  // Searching from the end copes with a name that holds a parenthesis: in "42 (a) b) S" the state
  // is S. A zombie (Z) counts as gone, though its entry still exists.
  return name_end == std::string::npos || name_end + 2 >= content.size() ||
         content[name_end + 2] == 'Z' || content[name_end + 2] == 'X';
}

bool wait_until_gone(pid_t pid, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!process_gone(pid)) {
    // Checked after the process itself, so a zero timeout still looks once.
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

void kill_fake_codex_runs(const std::filesystem::path& log) {
  for (const auto& run : fake_codex_runs(log)) {
    for (const char* key : {"pid", "child"}) {
      if (run.contains(key) && run[key].is_number_integer()) {
        const auto pid = run[key].get<pid_t>();
        if (!process_gone(pid)) {
          ::kill(pid, SIGKILL);
        }
      }
    }
  }
}

}  // namespace halvorine::test_support

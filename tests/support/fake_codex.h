#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <vector>

#include "common/json.h"

namespace halvorine::test_support {

// The fake Codex CLI (tests/support/fake_codex) and its npm-style wrapper, which runs it as a
// child process. Both append one JSON line per run to the file named by FAKE_CODEX_LOG.
std::filesystem::path fake_codex_path();
std::filesystem::path fake_codex_wrapper_path();

// The runs recorded in `log` so far.
std::vector<json::Json> fake_codex_runs(const std::filesystem::path& log);
// Waits until `log` holds at least `count` runs; the runs then, or fewer after `timeout`.
std::vector<json::Json> wait_for_fake_codex_runs(
    const std::filesystem::path& log, std::size_t count,
    std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Whether the process no longer runs (gone, or a zombie nobody has reaped yet).
bool process_gone(pid_t pid);
// Waits until the process is gone; false after `timeout`.
bool wait_until_gone(pid_t pid, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// SIGKILL to every process recorded in `log` and its group, for the end of a test.
void kill_fake_codex_runs(const std::filesystem::path& log);

}  // namespace halvorine::test_support

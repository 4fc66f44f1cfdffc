#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/result.h"
#include "platform/process_descriptor.h"

namespace halvorine::platform {

inline constexpr const char* kNulByteError = "nul byte found in provided data";

// What to start. The program gets its arguments directly (no shell), the application's
// environment plus `extra_environment`, and the null device as standard input.
struct LaunchOptions {
  // A relative path is taken relative to the application's current directory, never to
  // `working_directory`.
  std::string program;
  std::vector<std::string> arguments;  // after the program name
  std::optional<std::string> working_directory;
  // Added to the application's environment, replacing variables of the same name.
  std::vector<std::pair<std::string, std::string>> extra_environment;
  // Standard output and standard error as pipes to the application; else the null device.
  bool capture_output = false;
  // A process group of its own, so that `kill` also reaches the processes it starts.
  bool own_process_group = false;
};

struct ExitStatus {
  std::optional<int> code;    // when the process exited
  std::optional<int> signal;  // when a signal ended it
  bool success() const { return code == 0; }
};

enum class WaitEvent { exited, interrupted, timed_out };

// A started child process. Reaped by its pid only; one that is dropped before it was reaped is
// killed and reaped then.
class Process {
 public:
  // Fails with kNulByteError before anything starts when a text of `options` holds a NUL byte, and
  // with the system's error text when the program cannot be started.
  static Result<Process> start(const LaunchOptions& options);

  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) = delete;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process();

  pid_t pid() const { return pid_; }
  // The read ends of the output pipes (empty unless the output was captured, or once taken).
  UniqueFd take_stdout() { return std::move(stdout_); }
  UniqueFd take_stderr() { return std::move(stderr_); }

  // Blocks until the process has ended (it is not reaped yet), `interrupt` (a descriptor, or -1
  // for none) becomes readable, or `timeout` (when given) has passed.
  Result<WaitEvent> wait_for_exit_or(int interrupt,
                                     std::optional<std::chrono::milliseconds> timeout = {});
  // SIGKILL to the process, or to its whole process group when it has its own. Does nothing once
  // the process has been reaped.
  Status kill();
  // Waits for the end and reaps the process; later calls give the same status.
  Result<ExitStatus> wait();

 private:
  Process(pid_t pid, UniqueFd pidfd, UniqueFd stdout_pipe, UniqueFd stderr_pipe,
          bool own_process_group);
  bool exited_without_reaping();

  pid_t pid_ = -1;
  UniqueFd pidfd_;
  UniqueFd stdout_;
  UniqueFd stderr_;
  bool own_process_group_ = false;
  std::optional<ExitStatus> status_;
};

}  // namespace halvorine::platform

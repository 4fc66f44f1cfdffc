/*
 * Starts a child with posix_spawn, waits for it and kills it. Process::start turns the options
 * into file actions, attributes, argv and envp, and hands the pid, an optional pidfd and the read
 * ends of the pipes to a Process. The pid stays reserved for the child until wait() reaps it and
 * fills status_; from then on kill() does nothing and wait() repeats the stored result.
 * wait_for_exit_or only observes the end, so wait() is still needed after it.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "common/os_error.h"

extern char** environ;

namespace halvorine::platform {
namespace {

// Without a pidfd, how often the end of the process is looked for.
constexpr std::chrono::milliseconds kExitPollInterval{20};

// The spawn call takes C strings, which end at the first NUL; text holding one would reach the
// child cut short.
bool holds_nul(std::string_view text) {
  return text.find('\0') != std::string_view::npos;
}

bool options_hold_nul(const LaunchOptions& options) {
  if (holds_nul(options.program) ||
      (options.working_directory && holds_nul(*options.working_directory))) {
    return true;
  }
  if (std::ranges::any_of(options.arguments, holds_nul)) {
    return true;
  }
  return std::ranges::any_of(options.extra_environment, [](const auto& variable) {
    return holds_nul(variable.first) || holds_nul(variable.second);
  });
}

// The application's environment with the extra variables put in place.
std::vector<std::string> child_environment(
    const std::vector<std::pair<std::string, std::string>>& extra) {
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('='));
    // An inherited variable that `extra` also names is left out, so the old value does not stand
    // beside the new one appended below.
    const bool replaced =
        std::ranges::any_of(extra, [&](const auto& variable) { return variable.first == name; });
    if (!replaced) {
      entries.emplace_back(text);
    }
  }
  for (const auto& [name, value] : extra) {
    entries.push_back(name + "=" + value);
  }
  return entries;
}

// The pointers lead into the strings of `texts`, which must stay alive and unchanged until the
// spawn is done. The null at the end closes the list, as argv and envp require.
std::vector<char*> pointers_to(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (auto& text : texts) {
    pointers.push_back(text.data());
  }
  pointers.push_back(nullptr);
  return pointers;
}

Result<std::string> program_path(const LaunchOptions& options) {
  // The child changes folder before it runs the program, so a relative path would be looked up in
  // the new folder. With the application in /a and a working directory of /b, `bin/tool` becomes
  // /a/bin/tool. A bare name is treated the same way, since posix_spawn does not search PATH.
  if (!options.working_directory || options.program.empty() || options.program.front() == '/') {
    return options.program;
  }
  std::error_code error;
  auto absolute = std::filesystem::absolute(options.program, error);
  if (error) {
    return fail(os_error_text(error));
  }
  return absolute.string();
}

struct Pipe {
  UniqueFd read_end;
  UniqueFd write_end;
};

Status make_pipe(Pipe& pipe) {
  int ends[2];
  // Close-on-exec keeps both ends out of other children. The copies that dup2 makes at 1 and 2
  // lack the flag and so stay open in the child.
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    return fail(os_error_text(errno));
  }
  pipe.read_end.reset(ends[0]);
  pipe.write_end.reset(ends[1]);
  return {};
}

class FileActions {
 public:
  FileActions() { posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

class SpawnAttributes {
 public:
  SpawnAttributes() { posix_spawnattr_init(&attributes_); }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  posix_spawnattr_t* get() { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

// Every step returns 0 or an error number, like posix_spawn itself.
int prepare_file_actions(FileActions& actions, const LaunchOptions& options, const Pipe* out,
                         const Pipe* err) {
  // The child carries out the actions in the order they are added, so the pipes must be copied to
  // 1 and 2 before everything from 3 up is closed.
  int error = posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  if (error == 0 && out != nullptr && err != nullptr) {
    error = posix_spawn_file_actions_adddup2(actions.get(), out->write_end.get(), 1);
    if (error == 0) {
      error = posix_spawn_file_actions_adddup2(actions.get(), err->write_end.get(), 2);
    }
  } else if (error == 0) {
    error = posix_spawn_file_actions_addopen(actions.get(), 1, "/dev/null", O_WRONLY, 0);
    if (error == 0) {
      error = posix_spawn_file_actions_addopen(actions.get(), 2, "/dev/null", O_WRONLY, 0);
    }
  }
  if (error == 0 && options.working_directory) {
    error = posix_spawn_file_actions_addchdir_np(actions.get(), options.working_directory->c_str());
  }
  // Every descriptor of the application is close-on-exec or closed here, so that no child keeps
  // another child's pipes open.
  if (error == 0) {
    error = posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);
  }
  return error;
}

int prepare_attributes(SpawnAttributes& attributes, const LaunchOptions& options) {
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (options.own_process_group) {
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  // An empty mask lets the child start with no signal blocked, whatever the calling thread blocks.
  sigset_t nothing;
  sigemptyset(&nothing);
  // A broken pipe ends the child as usual even when the application ignores SIGPIPE.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  int error = posix_spawnattr_setflags(attributes.get(), flags);
  if (error == 0) {
    error = posix_spawnattr_setsigmask(attributes.get(), &nothing);
  }
  if (error == 0) {
    error = posix_spawnattr_setsigdefault(attributes.get(), &defaults);
  }
  if (error == 0 && options.own_process_group) {
    // Group 0 means a new group numbered after the child's own pid; kill() depends on this when it
    // signals -pid_.
    error = posix_spawnattr_setpgroup(attributes.get(), 0);
  }
  return error;
}

// Sets either the code or the signal, never both, so a caller can tell a normal exit from a death
// by signal.
ExitStatus exit_status_from(int status) {
  ExitStatus result;
  if (WIFEXITED(status)) {
    result.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}

}  // namespace

Result<Process> Process::start(const LaunchOptions& options) {
  if (options_hold_nul(options)) {
    return fail(kNulByteError);
  }
  auto program = program_path(options);
  if (!program) {
    return fail(program.error());
  }

  Pipe out;
  Pipe err;
  if (options.capture_output) {
    if (auto made = make_pipe(out); !made) {
      return fail(made.error());
    }
    if (auto made = make_pipe(err); !made) {
      return fail(made.error());
    }
  }

  FileActions actions;
  SpawnAttributes attributes;
  int error = prepare_file_actions(actions, options, options.capture_output ? &out : nullptr,
                                   options.capture_output ? &err : nullptr);
  if (error == 0) {
    error = prepare_attributes(attributes, options);
  }
  if (error != 0) {
    return fail(os_error_text(error));
  }

  std::vector<std::string> argv_texts;
  argv_texts.reserve(options.arguments.size() + 1);
  // argv[0] is the resolved path, not the name as given in the options.
  argv_texts.push_back(*program);
  argv_texts.insert(argv_texts.end(), options.arguments.begin(), options.arguments.end());
  auto argv = pointers_to(argv_texts);
  auto environment_texts = child_environment(options.extra_environment);
  auto envp = pointers_to(environment_texts);

  pid_t pid = -1;
  // posix_spawn returns the error number itself, so errno is not consulted.
  error = posix_spawn(&pid, program->c_str(), actions.get(), attributes.get(), argv.data(),
                      envp.data());
  if (error != 0) {
    return fail(os_error_text(error));
  }
  // Without a pidfd (an old kernel) the end of the process is polled for instead.
  UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  // The write ends stay in `out` and `err` and close when this function returns. If the
  // application kept them, reading a pipe would not come to an end after the child exits.
  return Process(pid, std::move(pidfd), std::move(out.read_end), std::move(err.read_end),
                 options.own_process_group);
}

Process::Process(pid_t pid, UniqueFd pidfd, UniqueFd stdout_pipe, UniqueFd stderr_pipe,
                 bool own_process_group)
    : pid_(pid),
      pidfd_(std::move(pidfd)),
      stdout_(std::move(stdout_pipe)),
      stderr_(std::move(stderr_pipe)),
      own_process_group_(own_process_group) {}

// The -1 left in `other` makes its destructor skip the child, which now belongs to this object.
Process::Process(Process&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      pidfd_(std::move(other.pidfd_)),
      stdout_(std::move(other.stdout_)),
      stderr_(std::move(other.stderr_)),
      own_process_group_(other.own_process_group_),
      status_(std::move(other.status_)) {}

// Kills before waiting, as wait() has no time limit, and reaps so that no zombie remains.
Process::~Process() {
  if (pid_ > 0 && !status_) {
    (void)kill();
    (void)wait();
  }
}

// WNOWAIT leaves the child to be reaped by wait(). With WNOHANG the call also returns 0 when the
// child is still running, and then si_pid keeps the zero set above, hence the comparison.
bool Process::exited_without_reaping() {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid_;
}

Result<WaitEvent> Process::wait_for_exit_or(int interrupt,
                                            std::optional<std::chrono::milliseconds> timeout) {
  if (status_) {
    return WaitEvent::exited;
  }
  // Fixed once, so signals and repeated polls do not lengthen the wait. Without a timeout the
  // value is not used.
  const auto deadline = std::chrono::steady_clock::now() + timeout.value_or(kExitPollInterval);
  while (true) {
    int wait_ms = -1;
    if (timeout) {
      // Rounded up, because 0.4 ms rounded down to 0 would make poll return at once and the loop
      // spin until the deadline.
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      wait_ms = static_cast<int>(std::max<std::int64_t>(left.count(), 0));
    }
    if (!pidfd_) {
      if (exited_without_reaping()) {
        return WaitEvent::exited;
      }
      // Caps each sleep so that the exit is looked for regularly: a timeout of 50 ms becomes
      // sleeps of about 20, 20 and 10 ms.
      if (wait_ms < 0 || wait_ms > kExitPollInterval.count()) {
        wait_ms = static_cast<int>(kExitPollInterval.count());
      }
    }
    // poll skips an entry whose descriptor is negative, so an `interrupt` of -1 simply never
    // fires.
    pollfd descriptors[2] = {{pidfd_.get(), POLLIN, 0}, {interrupt, POLLIN, 0}};
    const int ready = ::poll(descriptors, 2, wait_ms);
    if (ready < 0) {
      if (errno == EINTR) {
        continue;
      }
      return fail(os_error_text(errno));
    }
    // Comes before the exit check: when both are ready, the interruption is reported.
    if (descriptors[1].revents != 0) {
      return WaitEvent::interrupted;
    }
    if (descriptors[0].revents != 0 || (!pidfd_ && exited_without_reaping())) {
      return WaitEvent::exited;
    }
    // Tested last, so a child that ended right at the deadline counts as exited.
    if (timeout && std::chrono::steady_clock::now() >= deadline) {
      return WaitEvent::timed_out;
    }
  }
}

Status Process::kill() {
  // Nothing is left to signal after a move or once the child is reaped; both count as success.
  if (pid_ <= 0 || status_) {
    return {};
  }
  // The process is not reaped yet, so its pid (and the group named after it) cannot have been
  // given to another process.
  const pid_t target = own_process_group_ ? -pid_ : pid_;
  if (::kill(target, SIGKILL) != 0) {
    return fail(os_error_text(errno));
  }
  return {};
}

// Blocks until the child ends; wait_for_exit_or is the way to wait with a limit.
Result<ExitStatus> Process::wait() {
  if (status_) {
    return *status_;
  }
  if (pid_ <= 0) {
    return fail(os_error_text(ECHILD));
  }
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0) {
    if (errno != EINTR) {
      return fail(os_error_text(errno));
    }
  }
  // Set right after reaping, since the system may now give the pid to another process and kill()
  // must no longer use it.
  status_ = exit_status_from(status);
  pidfd_.reset();
  return *status_;
}

}  // namespace halvorine::platform

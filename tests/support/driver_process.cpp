/*
 * Runs the driver as a child with pipes on its standard input and output, and exchanges one JSON
 * text per line with it. Requests are written whole; output is gathered in a buffer that outlives
 * a single read, from which lines are cut one at a time. A descriptor or process id of -1 means
 * there is nothing left to close or kill, which is how finish() and the destructor share the
 * clean-up.
 */
#include "support/driver_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

extern char** environ;

namespace halvorine::test_support {

DriverProcess::DriverProcess(const std::map<std::string, std::string>& environment,
                             const std::vector<std::string>& arguments,
                             const std::string& program) {
  std::map<std::string, std::string> merged;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    // Splits at the first equals sign, so "A=b=c" gives the name A and the value "b=c".
    const auto equals = text.find('=');
    if (equals != std::string::npos) {
      merged[text.substr(0, equals)] = text.substr(equals + 1);
    }
  }
  for (const auto& [name, value] : environment) {
    merged[name] = value;
  }
  std::vector<std::string> strings;
  for (const auto& [name, value] : merged) {
    strings.push_back(name + "=" + value);
  }
  std::vector<char*> envp;
  // These pointers refer into `strings`, which must be complete by now: a later push_back could
  // move the texts.
  for (auto& text : strings) {
    envp.push_back(text.data());
  }
  envp.push_back(nullptr);

  int to_child[2];
  int from_child[2];
  // Close-on-exec leaves the child just the two ends duplicated below. If it inherited the write
  // end of its own input, it would never see that input end.
  if (pipe2(to_child, O_CLOEXEC) != 0 || pipe2(from_child, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
  std::string path = program;
  std::vector<std::string> words = {path};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& word : words) {
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);
  const int error = posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops the child's ends; while it held the write end of the output, reading would
  // never reach the end.
  close(to_child[0]);
  close(from_child[1]);
  input_ = to_child[1];
  output_ = from_child[0];
  if (error != 0) {
    throw std::runtime_error("cannot start the driver");
  }
}

DriverProcess::~DriverProcess() {
  if (input_ >= 0) {
    close(input_);
  }
  if (output_ >= 0) {
    close(output_);
  }
  // Skipped after finish(), which has already reaped the child. Otherwise the child is killed and
  // waited for, so no zombie stays.
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

void DriverProcess::send_raw(const std::string& line) {
  const std::string data = line + "\n";
  std::size_t written = 0;
  while (written < data.size()) {
    // write() may take part of the data, so the loop goes on from where it stopped.
    const ssize_t count = write(input_, data.data() + written, data.size() - written);
    if (count <= 0) {
      throw std::runtime_error("cannot write to the driver");
    }
    written += static_cast<std::size_t>(count);
  }
}

void DriverProcess::send(int id, const std::string& command, const json::Json& args) {
  send_raw(json::dump({{"id", id}, {"command", command}, {"args", args}}));
}

std::optional<json::Json> DriverProcess::next_answer(std::chrono::milliseconds timeout) {
  auto line = next_line(timeout);
  if (!line) {
    return std::nullopt;
  }
  auto parsed = json::parse(*line);
  if (!parsed) {
    throw std::runtime_error("driver wrote invalid JSON: " + *line);
  }
  return *parsed;
}

std::optional<std::string> DriverProcess::next_line(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    // Looks in the buffer before the clock, so a line already received is returned even with a
    // timeout of zero.
    const auto newline = buffer_.find('\n');
    if (newline != std::string::npos) {
      std::string line = buffer_.substr(0, newline);
      buffer_.erase(0, newline + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      return std::nullopt;
    }
    pollfd descriptor{output_, POLLIN, 0};
    // A timeout or an interrupted poll goes back to the top, where the deadline decides.
    if (poll(&descriptor, 1, static_cast<int>(left.count())) <= 0) {
      continue;
    }
    char chunk[4096];
    const ssize_t count = read(output_, chunk, sizeof chunk);
    // At end of output, an unfinished last line is not returned.
    if (count <= 0) {
      return std::nullopt;
    }
    buffer_.append(chunk, static_cast<std::size_t>(count));
  }
}

json::Json DriverProcess::call(const std::string& command, const json::Json& args) {
  // Ids count up from 1000, clear of small ones that a test passes to send() itself. The timeout
  // applies to each line awaited, not to the whole call.
  const int id = next_id_++;
  send(id, command, args);
  while (auto answer = next_answer()) {
    if ((*answer)["id"] == id) {
      return *answer;
    }
  }
  throw std::runtime_error("no answer to " + command);
}

int DriverProcess::finish() {
  close(input_);
  input_ = -1;
  int status = 0;
  // Waits without a time limit, so the child has to exit when its input ends.
  waitpid(pid_, &status, 0);
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace halvorine::test_support

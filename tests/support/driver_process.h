#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"

namespace halvorine::test_support {

// halvorine-driver as a child process: requests go to its standard input, answers come back one
// JSON line each. The environment is the test's own plus `environment`; `program` is a copy of the
// driver to run in its place.
class DriverProcess {
 public:
  explicit DriverProcess(const std::map<std::string, std::string>& environment = {},
                         const std::vector<std::string>& arguments = {},
                         const std::string& program = HALVORINE_DRIVER_PATH);
  ~DriverProcess();
  DriverProcess(const DriverProcess&) = delete;
  DriverProcess& operator=(const DriverProcess&) = delete;

  void send(int id, const std::string& command, const json::Json& args = json::Json::object());
  void send_raw(const std::string& line);
  // The next answer line, parsed; std::nullopt after `timeout` or at end of output.
  std::optional<json::Json> next_answer(
      std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // The next answer line as the driver wrote it.
  std::optional<std::string> next_line(
      std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Sends one request and waits for its answer (answers of other ids are dropped).
  json::Json call(const std::string& command, const json::Json& args = json::Json::object());
  // Closes standard input and waits for the exit status.
  int finish();
  // The process id (the same after the driver replaced itself with exec).
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::string buffer_;
  int next_id_ = 1000;
};

}  // namespace halvorine::test_support

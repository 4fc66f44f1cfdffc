// Test driver: feeds JSON requests from standard input to the command dispatcher and writes one
// JSON line per answer, as the answers arrive.
//
//   in:  {"id":1,"command":"load_settings","args":{}}
//   out: {"id":1,"ok":<result>}  or  {"id":1,"error":"<text>"}

#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>

#include "app/application.h"
#include "app/command_dispatcher.h"
#include "app/job_recovery.h"
#include "common/json.h"
#include "common/json_writer.h"
#include "config/build_settings.h"
#include "platform/http_client.h"
#include "platform/secret_store.h"

namespace {

using halvorine::json::Json;

class AnswerWriter {
 public:
  void begin() {
    std::lock_guard lock(mutex_);
    ++outstanding_;
  }

  void answer(const Json& id, const halvorine::Result<std::string>& result) {
    std::string line = "{\"id\":" + halvorine::json::dump(id);
    if (result) {
      line += ",\"ok\":" + *result + "}\n";
    } else {
      line += ",\"error\":";
      halvorine::json::append_quoted(line, result.error());
      line += "}\n";
    }
    std::lock_guard lock(mutex_);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    --outstanding_;
    done_.notify_all();
  }

  void wait_for_all() {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return outstanding_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  int outstanding_ = 0;
};

void handle_line(halvorine::Application& app, AnswerWriter& writer, const std::string& line) {
  writer.begin();
  auto request = halvorine::json::parse(line);
  if (!request || !request->is_object()) {
    writer.answer(nullptr, halvorine::fail(request ? "request must be a JSON object"
                                                   : "invalid request: " + request.error()));
    return;
  }
  const Json id = request->value("id", Json());
  const auto command = request->find("command");
  if (command == request->end() || !command->is_string()) {
    writer.answer(id, halvorine::fail("request has no command"));
    return;
  }
  const Json arguments = request->value("args", Json::object());
  const std::string name = command->get<std::string>();
  const bool handled = halvorine::dispatch_command(
      app, name, arguments,
      [&writer, id](halvorine::Result<std::string> result) { writer.answer(id, result); });
  if (!handled) {
    writer.answer(id, halvorine::fail("command " + name + " not found"));
  }
}

}  // namespace

int main() {
  halvorine::platform::http_global_init();
  const std::string identifier = halvorine::build_settings::kIdentifier;
  auto app = std::make_unique<halvorine::Application>(std::make_unique<halvorine::LocalData>(
      identifier, halvorine::platform::make_system_secret_store(identifier)));
  halvorine::recover_saved_jobs(*app);

  AnswerWriter writer;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) {
      continue;
    }
    handle_line(*app, writer, line);
  }
  writer.wait_for_all();
  std::fflush(nullptr);
  // Background tasks may still run: leave without tearing anything down under them.
  ::_exit(0);
}

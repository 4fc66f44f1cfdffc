// Test driver: feeds JSON requests from standard input to the command dispatcher and writes one
// JSON line per answer, as the answers arrive.
//
//   in:  {"id":1,"command":"load_settings","args":{}}
//   out: {"id":1,"ok":<result>}  or  {"id":1,"error":"<text>"}
//
// With --background it also runs the background tasks, as the application does, and prints the
// notifications they raise on standard error: {"notification":{"title":...,"body":...}}.
//
// Updates use the built-in settings, except that tests may point them elsewhere with
// HALVORINE_TEST_UPDATE_ENDPOINT (the endpoint template), HALVORINE_TEST_UPDATE_PUBLIC_KEY and
// HALVORINE_TEST_UPDATE_CA_FILE (trusted in place of the system store). The program itself never
// reads these.

#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/application.h"
#include "app/background_tasks.h"
#include "app/command_dispatcher.h"
#include "app/job_recovery.h"
#include "app/update_setup.h"
#include "common/json.h"
#include "common/json_writer.h"
#include "common/temporary_name.h"
#include "config/build_settings.h"
#include "platform/app_data_dir.h"
#include "platform/http_client.h"
#include "platform/instance_lock.h"
#include "platform/notifier.h"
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

// Prints each notification the application would show as one JSON line on standard error.
class PrintingNotifier final : public halvorine::platform::Notifier {
 public:
  void show(const std::string& title, const std::string& body) override {
    const std::string line =
        halvorine::json::dump({{"notification", {{"title", title}, {"body", body}}}}) + "\n";
    std::lock_guard lock(mutex_);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
  }

 private:
  std::mutex mutex_;
};

// The test-only overrides of the update settings.
void adjust_update_settings(halvorine::platform::UpdaterSettings& settings) {
  if (const char* endpoint = std::getenv("HALVORINE_TEST_UPDATE_ENDPOINT")) {
    settings.endpoint = endpoint;
  }
  if (const char* key = std::getenv("HALVORINE_TEST_UPDATE_PUBLIC_KEY")) {
    settings.public_key = key;
  }
  if (const char* ca_file = std::getenv("HALVORINE_TEST_UPDATE_CA_FILE")) {
    settings.test_only_ca_file = ca_file;
  }
}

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

constexpr const char* kUsage =
    "Usage: halvorine-driver [--background]\n"
    "\n"
    "Runs Halvorine's commands for tests: one JSON request a line on standard input,\n"
    "{\"id\":1,\"command\":\"load_settings\",\"args\":{}}, one JSON answer a line on standard\n"
    "output. It refuses a data folder that a running Halvorine holds.\n"
    "\n"
    "Options:\n"
    "  --background  also run the background tasks and print their notifications on\n"
    "                standard error\n"
    "  --help        print this help and exit\n";

int main(int argc, char** argv) {
  bool background = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--background") {
      background = true;
    } else if (std::string_view(argv[i]) == "--help") {
      std::fputs(kUsage, stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    } else {
      std::fprintf(stderr, "usage: halvorine-driver [--background]\n");
      return 2;
    }
  }
  const std::string identifier = halvorine::build_settings::kIdentifier;
  // Two programs on one data folder would interleave their saves and lose some of them.
  std::optional<halvorine::platform::InstanceLock> lock;
  if (auto data_directory = halvorine::platform::application_data_directory(identifier)) {
    auto acquired = halvorine::platform::InstanceLock::acquire(*data_directory);
    if (!acquired) {
      std::fprintf(stderr, "halvorine-driver: %s\n", acquired.error().c_str());
      return 1;
    }
    if (!*acquired) {
      std::fprintf(stderr,
                   "halvorine-driver: the data folder %s is in use by a running Halvorine; quit "
                   "it first\n",
                   data_directory->c_str());
      return 1;
    }
    lock = std::move(*acquired);
    halvorine::remove_stale_temporaries(*data_directory);
  }
  halvorine::platform::http_global_init();
  auto app = std::make_unique<halvorine::Application>(
      std::make_unique<halvorine::LocalData>(
          identifier, halvorine::platform::make_system_secret_store(identifier)),
      std::make_shared<PrintingNotifier>());
  app->updater = halvorine::updater_factory(adjust_update_settings);
  halvorine::recover_saved_jobs(*app);
  if (background) {
    halvorine::start_background_tasks(*app);
  }

  AnswerWriter writer;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) {
      continue;
    }
    handle_line(*app, writer, line);
  }
  writer.wait_for_all();
  (void)halvorine::finish_saves(*app);
  std::fflush(nullptr);
  // Background tasks may still run: leave without tearing anything down under them.
  ::_exit(0);
}

/*
 * Runs the Python watch helper as a child process for one command and turns what it prints into
 * JSON or a failure. popen gives a pipe in one direction only, so the request goes into a
 * temporary file used as standard input and the reply is read from the pipe. WatchKeys builds on
 * this; it records a failure with gtest and returns empty values, so the test carries on.
 */
#include "support/watch_crypto.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace halvorine::test_support {
namespace {

constexpr char kPython[] = "/usr/bin/python3";

struct PipeCloser {
  // Filled in when the pipe is closed, so the int has to outlive the unique_ptr.
  int* status;
  void operator()(FILE* pipe) const { *status = pclose(pipe); }
};

// Removes the request file however the run ends.
class TemporaryFile {
 public:
  TemporaryFile() {
    std::string name = (std::filesystem::temp_directory_path() / "halvorine-watch-XXXXXX").string();
    // Replaces the X's in `name` and creates the file for its owner only; requests can carry
    // private keys. If that fails, `path_` stays empty.
    const int descriptor = mkstemp(name.data());
    if (descriptor >= 0) {
      close(descriptor);
      path_ = name;
    }
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    if (!path_.empty()) {
      std::remove(path_.c_str());
    }
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

Result<json::Json> run_watch_crypto(std::string_view command, const json::Json& request) {
  TemporaryFile request_file;
  if (request_file.path().empty()) {
    return fail("cannot create a temporary request file");
  }
  {
    // Leaving the block closes the stream, so the request is written out before the helper starts.
    std::ofstream out(request_file.path(), std::ios::binary);
    out << json::dump(request);
    if (!out) {
      return fail("cannot write the request file");
    }
  }

  // Every part of the command line is ours: fixed paths and a command name from the test.
  const std::string command_line = std::string(kPython) +
                                   " '" HALVORINE_TEST_SUPPORT_DIR "/watch_crypto.py' " +
                                   std::string(command) + " < '" + request_file.path() + "'";
  std::string output;
  int status = -1;
  {
    // The block ends before `status` is read, because closing the pipe waits for the helper and
    // sets it.
    std::unique_ptr<FILE, PipeCloser> pipe(popen(command_line.c_str(), "r"), PipeCloser{&status});
    if (!pipe) {
      return fail("cannot start " + command_line);
    }
    char buffer[4096];
    std::size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0) {
      output.append(buffer, count);
    }
  }

  auto reply = json::parse(output);
  if (!reply) {
    return fail("watch helper (status " + std::to_string(status) + ") gave no JSON: " + output);
  }
  // Checked before the exit status, so the helper's own message is reported even if it also exited
  // with an error.
  if (reply->is_object() && reply->contains("error")) {
    return fail("watch helper: " + reply->at("error").dump());
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return fail("watch helper failed with status " + std::to_string(status));
  }
  return reply;
}

WatchKeys WatchKeys::generate() {
  auto keys = run_watch_crypto("generate", json::Json::object());
  if (!keys) {
    ADD_FAILURE() << keys.error();
    return {};
  }
  return {(*keys)["private_key"], (*keys)["public_key"], (*keys)["public_key_compressed"]};
}

std::string WatchKeys::derive(const std::string& mac_public_key) const {
  auto derived = run_watch_crypto(
      "derive", {{"private_key", private_key}, {"peer_public_key", mac_public_key}});
  if (!derived) {
    ADD_FAILURE() << derived.error();
    return {};
  }
  return (*derived)["shared_secret"];
}

}  // namespace halvorine::test_support

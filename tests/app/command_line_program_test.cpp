// The built programs' --help and --version: printed and done, with no display and no data folder.

#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "config/build_settings.h"
#include "platform/process.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace halvorine {
namespace {

namespace fs = std::filesystem;

// `status` is empty when the program could not be started or ended without an exit code, so
// comparing it with a number fails in both cases.
struct Finished {
  std::optional<int> status;
  std::string output;
  std::string error;
};

// Reads until the write end is closed; a read error ends the loop as well and gives the text read
// so far.
std::string read_all(const platform::UniqueFd& pipe) {
  std::string text;
  char buffer[4096];
  ssize_t count = 0;
  while ((count = ::read(pipe.get(), buffer, sizeof buffer)) > 0) {
    text.append(buffer, static_cast<std::size_t>(count));
  }
  return text;
}

// Starts the program, waits at most 30 seconds, then collects both streams and the exit code. A
// failed start is recorded as a test failure and gives an empty result.
Finished run_program(const std::string& program, const std::vector<std::string>& arguments) {
  platform::LaunchOptions options;
  options.program = program;
  options.arguments = arguments;
  options.capture_output = true;
  auto process = platform::Process::start(options);
  if (!process) {
    ADD_FAILURE() << process.error();
    return {};
  }
  const auto event = process->wait_for_exit_or(-1, std::chrono::seconds(30));
  // A program that is still running has to be killed before the pipes are read, or read_all would
  // wait for their end without a time limit.
  if (!event || *event != platform::WaitEvent::exited) {
    (void)process->kill();
  }
  Finished finished;
  // Reading starts after the exit, so the output has to fit in the pipes' buffers; that suits
  // short texts like these.
  finished.output = read_all(process->take_stdout());
  finished.error = read_all(process->take_stderr());
  const auto status = process->wait();
  finished.status = status ? status->code : std::nullopt;
  return finished;
}

class ProgramCommandLineTest : public ::testing::Test {
 protected:
  // The programs inherit this environment. Both display variables are removed, so a program that
  // tried to open a window would have nowhere to do so. The data directory lies inside the
  // temporary home, so one look at the home covers both.
  void SetUp() override {
    environment_.set("DISPLAY", std::nullopt)
        .set("WAYLAND_DISPLAY", std::nullopt)
        .set("XDG_DATA_HOME", (home_ / "data").string())
        .set("HOME", home_.path().string());
  }
  // Nothing was written for the user: no data folder, no settings.
  void expect_home_untouched() { EXPECT_TRUE(fs::is_empty(home_.path())); }

 private:
  // Declared before `environment_`, so the directory is deleted after that member is gone.
  testing::TempDir home_;
  test_support::ScopedEnv environment_;
};

TEST_F(ProgramCommandLineTest, HelpAndVersionPrintAndExitWithoutADisplay) {
  // The expected texts come from the same functions and constants that this test is built with, so
  // a new version number needs no change here.
  const struct {
    const char* argument;
    std::string expected;
  } cases[] = {{"--help", usage_text()},
               {"--version", std::string("Halvorine ") + build_settings::kVersion + "\n"}};
  for (const auto& [argument, expected] : cases) {
    const auto finished = run_program(HALVORINE_PROGRAM_PATH, {argument});
    EXPECT_EQ(finished.status, 0) << argument << ": " << finished.error;
    EXPECT_EQ(finished.output, expected) << argument;
    EXPECT_EQ(finished.error, "") << argument;
  }
  EXPECT_NE(usage_text().find("--automation"), std::string::npos);
  expect_home_untouched();
}

TEST_F(ProgramCommandLineTest, AnUnknownOptionIsOneSentenceAndStatusTwo) {
  // A refusal goes to standard error alone with status 2, so a script reading standard output gets
  // nothing.
  const auto finished = run_program(HALVORINE_PROGRAM_PATH, {"--bogus"});
  EXPECT_EQ(finished.status, 2);
  EXPECT_EQ(finished.output, "");
  EXPECT_EQ(finished.error,
            "halvorine: unknown option --bogus (halvorine --help lists the options)\n");
  expect_home_untouched();
}

TEST_F(ProgramCommandLineTest, TheDriverPrintsItsUsage) {
  const auto finished = run_program(HALVORINE_DRIVER_PATH, {"--help"});
  EXPECT_EQ(finished.status, 0) << finished.error;
  // Just the first line is fixed, so the rest of the driver's usage can change freely.
  EXPECT_TRUE(finished.output.starts_with("Usage: halvorine-driver [--background]\n"))
      << finished.output;
  EXPECT_EQ(finished.error, "");
  expect_home_untouched();
}

}  // namespace
}  // namespace halvorine

/*
 * Starts real programs, mostly small shell scripts, and checks what Process and LineReader make of
 * them: arguments, environment, output, exit status, signals and descriptors. shell_script()
 * builds the options and run() carries a launch to its end, reading both output streams through
 * all_lines() before it waits. Tests that end or interrupt a process from outside use Process
 * directly instead. LineReader is also tested alone on a pipe.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/eventfd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/os_error.h"
#include "platform/process_line_reader.h"
#include "support/fake_codex.h"
#include "support/temp_dir.h"

namespace halvorine::platform {
namespace {

std::vector<std::string> all_lines(UniqueFd stream) {
  LineReader reader(std::move(stream));
  std::vector<std::string> lines;
  while (true) {
    auto batch = reader.next_lines();
    // An empty batch marks the end of the stream. A read error ends the collection as well, so the
    // caller gets the lines read until then. A blank line does not stop it, since that is a batch
    // holding an empty string.
    if (!batch || batch->empty()) {
      return lines;
    }
    lines.insert(lines.end(), batch->begin(), batch->end());
  }
}

struct Finished {
  std::vector<std::string> out;
  std::vector<std::string> err;
  ExitStatus status;
};

Finished run(const LaunchOptions& options) {
  auto process = Process::start(options);
  EXPECT_TRUE(process) << process.error();
  if (!process) {
    return {};
  }
  Finished finished;
  // Both streams are drained at the same time: read one after the other, a child that fills the
  // pipe not being read would block and never close the first.
  std::thread err_reader([&, stream = process->take_stderr()]() mutable {
    finished.err = all_lines(std::move(stream));
  });
  finished.out = all_lines(process->take_stdout());
  err_reader.join();
  auto status = process->wait();
  EXPECT_TRUE(status) << status.error();
  finished.status = status.value_or(ExitStatus{});
  return finished;
}

LaunchOptions shell_script(std::string script, std::vector<std::string> arguments = {}) {
  LaunchOptions options;
  options.program = "/bin/sh";
  // After the script, sh -c takes the next word as $0; with "script" in that place the caller's
  // arguments start at $1.
  options.arguments = {"-c", std::move(script), "script"};
  options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
  options.capture_output = true;
  return options;
}

TEST(ProcessTest, RunsTheProgramWithItsArgumentsDirectoryAndEnvironment) {
  testing::TempDir directory;
  // The arguments would change if a shell expanded them on the way. $$ is the script's own shell,
  // so readlink shows the stdin that the process was given and not its own.
  auto options =
      shell_script(R"(printf '%s\n' "$@"; pwd -P; echo "$PROCESS_TEST_EXTRA"; echo "$HOME";)"
                   R"( readlink /proc/$$/fd/0; echo oops >&2; exit 4)",
                   {"two words", "$HOME", "*", "\"quoted\"", "-x"});
  options.working_directory = directory.path().string();
  options.extra_environment = {{"PROCESS_TEST_EXTRA", "extra value"}};

  const auto finished = run(options);
  const std::vector<std::string> expected = {
      "two words",   "$HOME",
      "*",           "\"quoted\"",
      "-x",          std::filesystem::canonical(directory.path()).string(),
      "extra value", std::getenv("HOME"),
      "/dev/null"};
  EXPECT_EQ(finished.out, expected);
  EXPECT_EQ(finished.err, std::vector<std::string>{"oops"});
  EXPECT_EQ(finished.status.code, 4);
  EXPECT_FALSE(finished.status.success());
}

TEST(ProcessTest, ExtraVariablesReplaceTheApplicationsOwn) {
  // A second HOME appended to the environment would make the count 2.
  auto options = shell_script("env | grep -c '^HOME=' ; echo \"$HOME\"");
  options.extra_environment = {{"HOME", "/elsewhere"}};
  EXPECT_EQ(run(options).out, (std::vector<std::string>{"1", "/elsewhere"}));
}

TEST(ProcessTest, NulBytesAreRefusedBeforeAnythingStarts) {
  testing::TempDir directory;
  const auto marker = directory / "started";
  const std::string with_nul("a\0b", 3);
  const LaunchOptions base = shell_script("touch '" + marker.string() + "'");

  std::vector<LaunchOptions> variants(5, base);
  variants[0].arguments.push_back(with_nul);
  variants[1].extra_environment = {{"NAME", with_nul}};
  variants[2].extra_environment = {{with_nul, "value"}};
  variants[3].working_directory = with_nul;
  variants[4].program = "/bin/sh" + with_nul;
  for (const auto& options : variants) {
    const auto process = Process::start(options);
    ASSERT_FALSE(process);
    EXPECT_EQ(process.error(), "nul byte found in provided data");
  }
  EXPECT_FALSE(std::filesystem::exists(marker));
  // Shows that the same script does create the marker when allowed to run, so its absence above
  // means something.
  run(base);
  EXPECT_TRUE(std::filesystem::exists(marker));
}

TEST(ProcessTest, StartFailuresGiveTheSystemsErrorText) {
  testing::TempDir directory;
  testing::write_text_file(directory / "not-executable", "#!/bin/sh\n");
  struct Case {
    std::string program;
    std::optional<std::string> working_directory;
    int error;
  };
  // A directory as the program gives EACCES, and a missing working directory gives ENOENT although
  // the program exists. Each must fail in start() and not show up later as an exit code.
  const std::vector<Case> cases = {
      {(directory / "missing").string(), std::nullopt, ENOENT},
      {(directory / "not-executable").string(), std::nullopt, EACCES},
      {directory.path().string(), std::nullopt, EACCES},
      {"/bin/true", (directory / "gone").string(), ENOENT},
  };
  for (const auto& test : cases) {
    LaunchOptions options;
    options.program = test.program;
    options.working_directory = test.working_directory;
    options.capture_output = true;
    const auto process = Process::start(options);
    ASSERT_FALSE(process) << test.program;
    EXPECT_EQ(process.error(), os_error_text(test.error)) << test.program;
  }
}

TEST(ProcessTest, ReportsExitCodesAndSignals) {
  EXPECT_EQ(run(shell_script("exit 0")).status.code, 0);
  EXPECT_TRUE(run(shell_script("exit 0")).status.success());
  EXPECT_EQ(run(shell_script("exit 7")).status.code, 7);
  const auto killed = run(shell_script("kill -9 $$")).status;
  EXPECT_FALSE(killed.code);
  EXPECT_EQ(killed.signal, SIGKILL);
}

TEST(ProcessTest, ARelativeProgramIsFoundFromTheApplicationsDirectory) {
  testing::TempDir directory;
  const auto tool = directory / "tool";
  testing::write_text_file(tool, "#!/bin/sh\necho from the application side\n");
  std::filesystem::permissions(tool, std::filesystem::perms::owner_exec,
                               std::filesystem::perm_options::add);
  // Deeper than the current directory, so the relative path cannot lead back to the tool from
  // the working directory.
  auto working = directory.path();
  const auto current = std::filesystem::current_path();
  // The root counts as one element, so /a/b has depth 3 and the loop adds five levels. The
  // relative path climbs at most two levels from /a/b, which from the deeper directory ends among
  // the d folders and misses the tool.
  const auto depth = std::distance(current.begin(), current.end());
  for (long level = 0; level < depth + 2; ++level) {
    working /= "d";
  }
  std::filesystem::create_directories(working);

  LaunchOptions options;
  options.program = std::filesystem::relative(tool, current).string();
  ASSERT_NE(options.program.front(), '/');
  options.working_directory = working.string();
  options.capture_output = true;
  EXPECT_EQ(run(options).out, std::vector<std::string>{"from the application side"});
}

TEST(ProcessTest, KillReachesEveryProcessOfItsGroup) {
  auto options = shell_script("sleep 1000 & echo $!; wait");
  options.own_process_group = true;
  auto process = Process::start(options);
  ASSERT_TRUE(process) << process.error();
  LineReader out(process->take_stdout());
  // Reading the pid first makes sure the sleeping grandchild exists before the group is killed.
  auto first = out.next_lines();
  ASSERT_TRUE(first && !first->empty());
  const pid_t grandchild = std::stoi(std::string(first->front()));

  ASSERT_TRUE(process->kill());
  const auto status = process->wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->signal, SIGKILL);
  EXPECT_TRUE(test_support::wait_until_gone(grandchild));
  // Nobody holds the pipe any more.
  auto end = out.next_lines();
  ASSERT_TRUE(end);
  EXPECT_TRUE(end->empty());
  // After the reaping the system may give the pid to another process, so kill() must not signal it
  // and reports success.
  EXPECT_TRUE(process->kill()) << "a reaped process is left alone";
}

TEST(ProcessTest, WaitEndsOnExitInterruptOrTimeout) {
  auto sleeper = shell_script("exec sleep 1000");
  sleeper.own_process_group = true;
  auto process = Process::start(sleeper);
  ASSERT_TRUE(process);
  const UniqueFd interrupt(::eventfd(0, EFD_CLOEXEC));
  ASSERT_TRUE(interrupt);
  EXPECT_EQ(process->wait_for_exit_or(interrupt.get(), std::chrono::milliseconds(50)),
            WaitEvent::timed_out);
  // An eventfd takes eight-byte integers and becomes readable once its counter is above zero;
  // until this write the wait could only time out.
  const std::uint64_t one = 1;
  ASSERT_EQ(::write(interrupt.get(), &one, sizeof one), 8);
  EXPECT_EQ(process->wait_for_exit_or(interrupt.get()), WaitEvent::interrupted);
  ASSERT_TRUE(process->kill());
  EXPECT_EQ(process->wait_for_exit_or(-1), WaitEvent::exited);
  // Seeing the exit does not use up the status: wait() still returns it.
  EXPECT_EQ(process->wait()->signal, SIGKILL);
}

TEST(ProcessTest, DroppingAnUnreapedProcessKillsIt) {
  pid_t pid = 0;
  {
    auto process = Process::start(shell_script("exec sleep 1000"));
    ASSERT_TRUE(process);
    pid = process->pid();
  }
  // Checked at once and without polling, so the destructor must have finished the job when it
  // returns.
  EXPECT_TRUE(test_support::process_gone(pid));
}

// A child must hold no descriptor of the application: neither one that a careless open left
// inheritable nor the pipes of another child, which would keep that child's output open.
TEST(ProcessTest, ChildrenInheritNoOtherDescriptors) {
  const UniqueFd inheritable(::open("/dev/null", O_RDONLY));
  ASSERT_TRUE(inheritable);
  const auto descriptor = std::to_string(inheritable.get());
  EXPECT_EQ(
      run(shell_script("[ -e /proc/$$/fd/" + descriptor + " ] && echo open || echo closed")).out,
      std::vector<std::string>{"closed"});

  // The short sleep keeps quick running while slow starts. If slow held a copy of quick's output
  // pipe, the stream would end only after its 1000 seconds, far past the limit of 5.
  auto quick = Process::start(shell_script("sleep 0.2; echo done"));
  ASSERT_TRUE(quick);
  auto slow = Process::start(shell_script("exec sleep 1000"));
  ASSERT_TRUE(slow);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(all_lines(quick->take_stdout()), std::vector<std::string>{"done"});
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_TRUE(slow->kill());
}

class LineReaderTest
    : public ::testing::TestWithParam<std::pair<std::string, std::vector<std::string>>> {};

TEST_P(LineReaderTest, SplitsAtLineFeeds) {
  const auto& [written, expected] = GetParam();
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  UniqueFd read_end(ends[0]);
  // The write end belongs to the lambda and closes when the thread ends, which gives the reader
  // its end of stream. Writing needs its own thread because the longest input, 200006 bytes, is
  // more than a pipe holds by default.
  std::thread writer([write_end = UniqueFd(ends[1]), written] {
    // Small pieces, so lines also cross reads.
    for (std::size_t offset = 0; offset < written.size(); offset += 3000) {
      const auto piece = written.substr(offset, 3000);
      EXPECT_EQ(::write(write_end.get(), piece.data(), piece.size()),
                static_cast<ssize_t>(piece.size()));
    }
  });
  EXPECT_EQ(all_lines(std::move(read_end)), expected);
  writer.join();
}

// A CR is dropped only right before an LF: "a\r\nlast" gives "a" and "last", while "a\rb" and a
// final CR stay as they are. Text after the last LF counts as a line, but an ending LF adds no
// empty one.
INSTANTIATE_TEST_SUITE_P(
    ProcessOutput, LineReaderTest,
    ::testing::Values(
        std::pair<std::string, std::vector<std::string>>{"", {}},
        std::pair<std::string, std::vector<std::string>>{"a\nb\n", {"a", "b"}},
        std::pair<std::string, std::vector<std::string>>{"a\r\nlast", {"a", "last"}},
        std::pair<std::string, std::vector<std::string>>{"a\rb\n\n\n", {"a\rb", "", ""}},
        std::pair<std::string, std::vector<std::string>>{"ends with\r", {"ends with\r"}},
        std::pair<std::string, std::vector<std::string>>{
            std::string(20000, 'x') + "\r\n" + std::string(9000, 'y'),
            {std::string(20000, 'x'), std::string(9000, 'y')}},
        // Longer than the reader's buffer, after lines that leave it partly used.
        std::pair<std::string, std::vector<std::string>>{
            "a\nb\n" + std::string(200000, 'z') + "\nc",
            {"a", "b", std::string(200000, 'z'), "c"}}));

}  // namespace
}  // namespace halvorine::platform

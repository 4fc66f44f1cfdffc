/*
 * Checks how a command-line program is found: first the ordered list of paths worth trying, then
 * the choice of the first one that really runs. The list tests use a made-up environment and touch
 * no files, while the choice tests write small shell scripts and run them. The last test shares
 * one record of checked programs over many calls and counts the runs to see when a program is
 * asked again.
 */
#include "agents/codex_locator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace halvorine {
namespace {

// The reader owns its map, so it can outlive the call. A missing name gives nullopt and a variable
// set to "" gives an empty string, a difference the cases below rely on.
EnvironmentReader environment(std::map<std::string, std::string> variables) {
  return [variables = std::move(variables)](const char* name) -> std::optional<std::string> {
    const auto found = variables.find(name);
    return found == variables.end() ? std::nullopt : std::optional(found->second);
  };
}

TEST(CommandCandidatesTest, ListsThePlacesInOrder) {
  struct Case {
    std::string name;
    std::string program;
    std::map<std::string, std::string> variables;
    std::vector<std::string> expected;
  };
  // The order is the variable, PATH, the two places under HOME, then the fixed places. Values are
  // used as they are, without trimming. Duplicates are compared by path parts and dropped only
  // when adjacent: "/opt/homebrew/./bin/codex" swallows the fixed entry right after it, while
  // "/usr/local/bin/codex" stays because its twin is two places earlier. A leading "./" makes a
  // path different.
  const std::vector<Case> cases = {
      {"only the fixed places",
       "codex",
       {},
       {"/opt/homebrew/bin/codex", "/usr/local/bin/codex", "/usr/bin/codex"}},
      {"everything, in order",
       "codex",
       {{"HALVORINE_CODEX_BINARY", " /x/codex "}, {"PATH", "/a:/b/"}, {"HOME", "/h"}},
       {" /x/codex ", "/a/codex", "/b/codex", "/h/.local/bin/codex", "/h/.cargo/bin/codex",
        "/opt/homebrew/bin/codex", "/usr/local/bin/codex", "/usr/bin/codex"}},
      {"the variable only for codex",
       "git",
       {{"HALVORINE_CODEX_BINARY", "/x/codex"}},
       {"/opt/homebrew/bin/git", "/usr/local/bin/git", "/usr/bin/git"}},
      {"a set but empty variable is an empty path",
       "codex",
       {{"HALVORINE_CODEX_BINARY", ""}},
       {"", "/opt/homebrew/bin/codex", "/usr/local/bin/codex", "/usr/bin/codex"}},
      {"empty PATH pieces give the bare name",
       "codex",
       {{"PATH", ":/a::"}},
       {"codex", "/a/codex", "codex", "/opt/homebrew/bin/codex", "/usr/local/bin/codex",
        "/usr/bin/codex"}},
      {"neighbours that are the same path collapse",
       "codex",
       {{"PATH", "/usr//local/bin/:/opt/homebrew/./bin"}},
       {"/usr//local/bin/codex", "/opt/homebrew/./bin/codex", "/usr/local/bin/codex",
        "/usr/bin/codex"}},
      {"only neighbours collapse",
       "codex",
       {{"PATH", "/usr/bin"}, {"HOME", "/h"}},
       {"/usr/bin/codex", "/h/.local/bin/codex", "/h/.cargo/bin/codex", "/opt/homebrew/bin/codex",
        "/usr/local/bin/codex", "/usr/bin/codex"}},
      {"a leading dot still counts",
       "codex",
       {{"PATH", "./usr/bin:usr/bin"}},
       {"./usr/bin/codex", "usr/bin/codex", "/opt/homebrew/bin/codex", "/usr/local/bin/codex",
        "/usr/bin/codex"}},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(command_candidates(test.program, environment(test.variables)), test.expected)
        << test.name;
  }
}

class FirstWorkingCandidateTest : public ::testing::Test {
 protected:
  // Writes a shell script and returns its path. Without the executable flag the file has the right
  // content but cannot be run, which is one of the cases to pass over.
  std::string script(const std::string& name, const std::string& body, bool executable = true) {
    const auto path = dir / name;
    testing::write_text_file(path, "#!/bin/sh\n" + body + "\n");
    if (executable) {
      std::filesystem::permissions(path, std::filesystem::perms::owner_exec,
                                   std::filesystem::perm_options::add);
    }
    return path.string();
  }

  testing::TempDir dir;
};

TEST_F(FirstWorkingCandidateTest, TakesTheFirstFileThatAnswersVersion) {
  const auto marker = dir / "version-args";
  // Writes its arguments to the marker file, so the test can see what the program was asked.
  const auto working = script("working", "echo \"$@\" > '" + marker.string() + "'; exit 0");
  const auto failing = script("failing", "exit 1");
  const auto not_executable = script("not-executable", "exit 0", false);
  const auto link = (dir / "link").string();
  std::filesystem::create_symlink(working, link);
  const auto broken = (dir / "broken").string();
  std::filesystem::create_symlink(dir / "nowhere", broken);
  std::filesystem::create_directory(dir / "directory");

  // Every unusable kind stands before the link, so each must be passed over without ending the
  // search. The link comes before its target and is returned as given, not resolved.
  EXPECT_EQ(first_working_candidate({"", (dir / "missing").string(), (dir / "directory").string(),
                                     broken, failing, not_executable, link, working}),
            link);
  EXPECT_EQ(testing::read_text_file(marker), "--version\n");
  EXPECT_EQ(first_working_candidate({failing, not_executable}), std::nullopt);
  EXPECT_EQ(first_working_candidate({}), std::nullopt);
}

TEST_F(FirstWorkingCandidateTest, ASignalIsNoSuccess) {
  // In the shell $$ is its own process id, so the script dies from a signal and leaves no exit
  // code that could count as success.
  EXPECT_EQ(first_working_candidate({script("killed", "kill -9 $$")}), std::nullopt);
}

// A program whose file is unchanged since its last successful run is not run again; a replaced
// or re-permitted file is, and so is one whose run failed.
TEST_F(FirstWorkingCandidateTest, RunsAProgramAgainOnlyWhenItsFileChanged) {
  const auto runs = dir / "runs";
  // Each run adds a line to the shared file, and the presence of "fail" turns later runs into
  // failures without a change to the script itself.
  const auto counting = [&](const std::string& name) {
    return script(name, "echo run >> '" + runs.string() + "'; [ -e '" + (dir / "fail").string() +
                            "' ] && exit 1; exit 0");
  };
  const auto run_count = [&] {
    // Before the first run the file does not exist, which counts as zero runs.
    const auto text = std::filesystem::exists(runs) ? testing::read_text_file(runs) : "";
    return std::ranges::count(text, '\n');
  };
  const auto program = counting("codex");
  Guarded<CheckedPrograms> checked;

  EXPECT_EQ(first_working_candidate({program}, checked), program);
  EXPECT_EQ(first_working_candidate({program}, checked), program);
  EXPECT_EQ(run_count(), 1);

  // The replacement has the same text under the same path, so what gives it away is the file's
  // identity and not its content.
  std::filesystem::rename(counting("replacement"), program);
  EXPECT_EQ(first_working_candidate({program}, checked), program);
  EXPECT_EQ(run_count(), 2) << "a replaced file is run again";

  testing::write_text_file(dir / "fail", "");
  // The new permission bit makes the remembered success out of date. Both calls then run the
  // script and fail, which takes the count from 2 to 4.
  std::filesystem::permissions(program, std::filesystem::perms::others_exec,
                               std::filesystem::perm_options::add);
  EXPECT_EQ(first_working_candidate({program}, checked), std::nullopt);
  EXPECT_EQ(first_working_candidate({program}, checked), std::nullopt);
  EXPECT_EQ(run_count(), 4) << "a failed run is not remembered";

  std::filesystem::remove(dir / "fail");
  // The first call runs the script and succeeds, and the second is answered from the record, so
  // the count rises by one to 5.
  EXPECT_EQ(first_working_candidate({program}, checked), program);
  EXPECT_EQ(first_working_candidate({program}, checked), program);
  EXPECT_EQ(run_count(), 5);
  // A remembered success must not outlive its file.
  std::filesystem::remove(program);
  EXPECT_EQ(first_working_candidate({program}, checked), std::nullopt);
}

}  // namespace
}  // namespace halvorine

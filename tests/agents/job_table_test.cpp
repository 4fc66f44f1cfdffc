/*
 * Checks how job output is gathered, cut to its last 12000 characters and listed.
 * append_job_output may leave more text in a job than is shown; shown_output gives the visible end
 * without settling the job, and settle_job_output cuts the stored text to the same end. The
 * listing functions have to give that settled text too. Their answer can be kept in a
 * JobListAnswer, which is reused until the job map is locked for change.
 */
#include "agents/job_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/json_record.h"
#include "common/unicode.h"

namespace halvorine {
namespace {

std::string repeated(const std::string& piece, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    text += piece;
  }
  return text;
}

TEST(AppendJobOutputTest, AddsTrimmedLinesAndKeepsTheLastCharacters) {
  const std::string two_byte = "\u00e9";
  struct Case {
    std::string name;
    std::string output;
    std::string text;
    std::string expected;
  };
  // The limit counts characters, with the joining line feed among them. For "cut to the last
  // 12000", 11999 + 1 + 5 makes 12005, so five x go and 11994 stay. With 12000 two-byte characters
  // and "z" the sum is 12002, and two whole characters go, not two bytes.
  const std::vector<Case> cases = {
      {"blank text", "a", " \n\t\u3000\n ", "a"},
      {"blank text on empty output", "", "  \n", ""},
      {"first line", "", " done ", "done"},
      {"next line", "a", " done ", "a\ndone"},
      {"inner line feeds stay", "a", "\none\ntwo\n", "a\none\ntwo"},
      {"cut to the last 12000", repeated("x", 11999), "abcde", repeated("x", 11994) + "\nabcde"},
      {"exactly 12000 stay", repeated("x", 11994), "abcde", repeated("x", 11994) + "\nabcde"},
      {"two-byte characters count once", repeated(two_byte, 11998), "\u00e9",
       repeated(two_byte, 11998) + "\n\u00e9"},
      {"the cut never splits a character", repeated(two_byte, 12000), "z",
       repeated(two_byte, 11998) + "\nz"},
      {"three-byte characters at odd offsets", "a" + repeated("\u20ac", 12000), "z",
       repeated("\u20ac", 11998) + "\nz"},
      {"four-byte characters", repeated("\U0001F600", 12000), "z",
       repeated("\U0001F600", 11998) + "\nz"},
      {"the cut may fall inside a line and is not trimmed", "ab\n " + repeated("y", 11996), "z",
       "\n " + repeated("y", 11996) + "\nz"},
  };
  for (const auto& test : cases) {
    AgentJob job;
    job.output = test.output;
    append_job_output(job, test.text);
    // Checked before and after settling: the shown text must be right while the stored text may
    // still be longer, and settling must not change it.
    EXPECT_EQ(shown_output(job), test.expected) << test.name;
    settle_job_output(job);
    EXPECT_EQ(job.output, test.expected) << test.name;
  }
}

TEST(AppendJobOutputTest, ManyLinesShowTheLastCharactersOfAllOfThem) {
  AgentJob job;
  std::string everything;
  for (int line = 0; line < 20000; ++line) {
    // Lines whose number is not a multiple of 3 end in a two-byte and a three-byte character, so
    // the cut meets characters of different widths.
    const std::string text = "line " + std::to_string(line) + (line % 3 ? " \u00e9\u20ac" : "");
    append_job_output(job, text);
    everything += (everything.empty() ? "" : "\n") + text;
    // Comparing with the whole text gets slower as it grows, so it is done on each 997th line and
    // on the last nine.
    if (line % 997 == 0 || line > 19990) {
      ASSERT_EQ(shown_output(job), unicode::last_scalars(everything, kJobOutputLimit)) << line;
    }
  }
  // The stored text may run past the limit between cuts, but not without bound; this size is in
  // bytes.
  EXPECT_LE(job.output.size(), 8 * kJobOutputLimit);
  // Puts a copy of the unsettled job in a map of its own and lists it both ways, as records and as
  // text.
  const auto listed_from = [](const AgentJob& job) {
    Guarded<JobMap> jobs;
    jobs.lock()->emplace("j", job);
    return std::pair(list_jobs(jobs).front().output, list_jobs_answer(jobs));
  };
  const auto [listed, answer] = listed_from(job);
  EXPECT_EQ(listed, unicode::last_scalars(everything, kJobOutputLimit));
  AgentJob settled = job;
  settle_job_output(settled);
  EXPECT_EQ(settled.output, listed);
  EXPECT_EQ(answer, json::write_compact(std::vector<AgentJob>{settled}));
}

TEST(AppendJobOutputTest, InvalidTextIsMadeValid) {
  AgentJob job;
  // The literal is split because "\xffb" would be read as one hexadecimal escape. The invalid byte
  // becomes U+FFFD, and its neighbours stay.
  append_job_output(job,
                    "a\xff"
                    "b");
  EXPECT_EQ(job.output, "a\uFFFDb");
}

AgentJob started_at(std::string id, std::uint64_t started) {
  AgentJob job;
  job.id = std::move(id);
  job.startedAt = started;
  return job;
}

std::vector<std::string> ids(const std::vector<AgentJob>& jobs) {
  std::vector<std::string> result;
  for (const auto& job : jobs) {
    result.push_back(job.id);
  }
  return result;
}

TEST(ListJobsTest, ListsCopiesNewestFirst) {
  Guarded<JobMap> jobs;
  EXPECT_TRUE(list_jobs(jobs).empty());
  for (const auto& job :
       {started_at("a", 5), started_at("b", 9), started_at("c", 7), started_at("d", 7)}) {
    jobs.lock()->emplace(job.id, job);
  }
  auto listed = list_jobs(jobs);
  // Start times 9, 7, 7, 5: newest first, and the two jobs at 7 come in the order of their ids.
  EXPECT_EQ(ids(listed), (std::vector<std::string>{"b", "c", "d", "a"}));
  // Changing the list must leave the job in the map as it was.
  listed.front().status = "changed";
  EXPECT_EQ(jobs.lock()->at("b").status, "");
}

// The answer is written again after any opening for change, and only then: a look by another
// reader (the tray, the watch) keeps it, a change in place is seen even when the job count stays.
TEST(ListJobsTest, AnswerIsWrittenAgainOnlyAfterAChange) {
  Guarded<JobMap> jobs;
  Guarded<JobListAnswer> last;
  jobs.lock()->emplace("a", started_at("a", 5));
  // With `last` the answer may be a kept one; the call without it writes the text anew and serves
  // as the reference.
  const auto first = list_jobs_answer(jobs, last);
  EXPECT_EQ(*first, list_jobs_answer(jobs));

  (void)list_jobs(jobs);
  (void)jobs.read()->size();
  // Compares the pointers, not the texts: the very same answer has to come back.
  EXPECT_EQ(list_jobs_answer(jobs, last), first) << "a look is not a change";

  append_job_output(jobs.lock()->at("a"), "new line");
  const auto changed = list_jobs_answer(jobs, last);
  EXPECT_NE(changed, first);
  EXPECT_EQ(*changed, list_jobs_answer(jobs));
  EXPECT_NE(changed->find("new line"), std::string::npos);

  // Still one job and the same output, so neither the count nor the length of the output would
  // give this change away.
  jobs.lock()->at("a").status = "completed";
  EXPECT_NE(*list_jobs_answer(jobs, last), *changed);
}

}  // namespace
}  // namespace halvorine

#include "agents/job_table.h"

#include <algorithm>

#include "common/unicode.h"

namespace halvorine {
namespace {

bool is_continuation_byte(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// Drops characters from the front until at most `limit` remain, in one move of the kept part.
// The output is valid UTF-8 (everything appended is checked), so characters are the bytes that
// do not continue a sequence; counting them is a plain scan the compiler vectorises.
void keep_last_characters(std::string& output, std::size_t limit) {
  if (output.size() <= limit) {
    return;
  }
  const auto characters = static_cast<std::size_t>(
      std::ranges::count_if(output, [](char byte) { return !is_continuation_byte(byte); }));
  if (characters <= limit) {
    return;
  }
  std::size_t to_drop = characters - limit;
  std::size_t cut = 0;
  while (to_drop > 0) {
    ++cut;
    while (cut < output.size() && is_continuation_byte(output[cut])) {
      ++cut;
    }
    --to_drop;
  }
  output.erase(0, cut);
}

}  // namespace

void append_job_output(AgentJob& job, std::string_view text) {
  const std::string_view trimmed = unicode::trim(text);
  if (trimmed.empty()) {
    return;
  }
  if (!job.output.empty()) {
    job.output += '\n';
  }
  if (unicode::is_valid(trimmed)) {
    job.output += trimmed;
  } else {
    job.output += unicode::lossy(trimmed);
  }
  keep_last_characters(job.output, kJobOutputLimit);
}

std::vector<AgentJob> list_jobs(Guarded<JobMap>& jobs) {
  std::vector<AgentJob> list;
  {
    const auto table = jobs.lock();
    list.reserve(table->size());
    for (const auto& [id, job] : *table) {
      list.push_back(job);
    }
  }
  std::ranges::stable_sort(list, [](const AgentJob& left, const AgentJob& right) {
    return left.startedAt > right.startedAt;
  });
  return list;
}

}  // namespace halvorine

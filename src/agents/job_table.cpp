#include "agents/job_table.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "common/json_record.h"
#include "common/unicode.h"

namespace halvorine {
namespace {

// The stored output is cut back to what it shows once it is this long.
constexpr std::size_t kOutputCutSize = 8 * kJobOutputLimit;

bool is_continuation_byte(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// The characters of valid UTF-8 are the bytes that do not continue a sequence. Counted eight
// bytes at a time: a continuation byte has its top bit set and the bit below it clear, which
// leaves a 1 in its lane; lanes are summed every 255 words, before one can overflow.
std::size_t count_characters(std::string_view text) {
  constexpr std::uint64_t kTopBits = 0x8080808080808080ULL;
  constexpr std::uint64_t kEvenLanes = 0x00FF00FF00FF00FFULL;
  constexpr std::size_t kWord = sizeof(std::uint64_t);
  std::size_t continuations = 0;
  std::size_t position = 0;
  while (text.size() - position >= kWord) {
    const std::size_t words = std::min<std::size_t>((text.size() - position) / kWord, 255);
    std::uint64_t lanes = 0;
    for (std::size_t index = 0; index < words; ++index, position += kWord) {
      std::uint64_t word = 0;
      std::memcpy(&word, text.data() + position, kWord);
      lanes += (word & ~(word << 1) & kTopBits) >> 7;
    }
    const std::uint64_t pairs = (lanes & kEvenLanes) + ((lanes >> 8) & kEvenLanes);
    continuations += static_cast<std::size_t>((pairs * 0x0001000100010001ULL) >> 48);
  }
  for (; position < text.size(); ++position) {
    continuations += is_continuation_byte(text[position]) ? 1 : 0;
  }
  return text.size() - continuations;
}

// Drops characters from the front until at most `limit` remain, in one move of the kept part.
// The output is always valid UTF-8: everything appended is checked.
void keep_last_characters(std::string& output, std::size_t limit) {
  if (output.size() <= limit) {
    return;
  }
  const std::size_t characters = count_characters(output);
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
  // Keeping the last characters of the whole text is the same whenever it is done.
  if (job.output.size() > kOutputCutSize) {
    keep_last_characters(job.output, kJobOutputLimit);
  }
}

void settle_job_output(AgentJob& job) {
  keep_last_characters(job.output, kJobOutputLimit);
}

namespace {

// Newest first by start time; jobs started in the same second keep the table's order.
template <class Job>
void sort_newest_first(std::vector<Job>& jobs, auto started_at) {
  std::ranges::stable_sort(jobs, std::ranges::greater(), started_at);
}

}  // namespace

std::vector<AgentJob> list_jobs(Guarded<JobMap>& jobs) {
  std::vector<AgentJob> list;
  {
    const auto table = jobs.read();
    list.reserve(table->size());
    for (const auto& [id, job] : *table) {
      list.push_back(job);
      if (job.output.size() > kJobOutputLimit) {
        list.back().output = shown_output(job);
      }
    }
  }
  sort_newest_first(list, &AgentJob::startedAt);
  return list;
}

namespace {

std::string write_jobs_answer(const JobMap& table) {
  std::vector<const AgentJob*> list;
  list.reserve(table.size());
  std::size_t expected_size = 2;
  for (const auto& [id, job] : table) {
    list.push_back(&job);
    expected_size += 128 + job.id.size() + job.prompt.size() + job.workspace.size() +
                     job.status.size() + job.output.size() + job.output.size() / 16;
  }
  sort_newest_first(list, [](const AgentJob* job) { return job->startedAt; });
  json::Writer writer;
  writer.reserve(expected_size);
  writer.begin_array();
  for (const AgentJob* job : list) {
    write_shown_job(writer, *job);
  }
  writer.end_array();
  return writer.take();
}

}  // namespace

std::string list_jobs_answer(Guarded<JobMap>& jobs) {
  return write_jobs_answer(*jobs.read());
}

std::shared_ptr<const std::string> list_jobs_answer(Guarded<JobMap>& jobs,
                                                    Guarded<JobListAnswer>& last) {
  const auto table = jobs.read();
  {
    const auto held = last.read();
    if (held->text && held->changes == table.changes()) {
      return held->text;
    }
  }
  auto text = std::make_shared<const std::string>(write_jobs_answer(*table));
  *last.lock() = {table.changes(), text};
  return text;
}

}  // namespace halvorine

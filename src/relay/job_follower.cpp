/*
 * Reports on a running job to the watch that started it, by polling the shared job table.
 * start_job_follower launches a task whose loop sleeps, copies the job out of the table, and sends
 * either a throttled tail of its output or, once the job is no longer active, one closing message.
 * Sends go through deliver_watch_update, which looks up the link each time, so a watch unlinked
 * midway gets nothing more. The closing text also joins the Pebble chat.
 */
#include "relay/job_follower.h"

#include <chrono>
#include <optional>
#include <thread>

#include "assistant/pebble_chat.h"
#include "common/clock.h"
#include "common/unicode.h"
#include "data/relay_link.h"
#include "platform/http_client.h"
#include "relay/watch_post.h"

namespace halvorine::relay {
namespace {

json::Json follower_message(const std::string& job_id, const std::string& text,
                            std::uint64_t request_id, bool retryable, const std::string& state,
                            const std::string& status, const std::string& title) {
  // The same text fills both progress and reply, so running and final messages share one shape and
  // differ in state, status and retryable.
  return {{"jobId", job_id},         {"progress", text},       {"reply", text},
          {"requestId", request_id}, {"retryable", retryable}, {"state", state},
          {"status", status},        {"title", title}};
}

}  // namespace

bool deliver_watch_update(const LocalData& data, const std::string& device_id,
                          const std::string& envelope_id, const json::Json& value) {
  auto link = relay_link(data);
  if (!link) {
    return false;
  }
  for (const auto& watch : linked_watches(*link)) {
    if (watch.deviceId != device_id) {
      continue;
    }
    platform::HttpClient client;
    auto status = post_watch_reply(client, *link, watch, envelope_id, value);
    // A failed post and a refusal by the relay both come out as false.
    return status && relay_accepted(*status);
  }
  return false;
}

void notify_remote_job(RelayContext context, std::string job_id, std::string device_id,
                       std::uint64_t request_id, std::string title) {
  std::string last_sent_text;
  std::optional<std::chrono::steady_clock::time_point> last_sent_time;
  while (true) {
    std::this_thread::sleep_for(context.timings.follower_look);
    std::optional<AgentJob> job;
    {
      // The read guard lives only in this block and the job is copied out, so the network posts
      // below do not hold up writers to the table.
      const auto jobs = context.jobs.jobs.read();
      if (const auto found = jobs->find(job_id); found != jobs->end()) {
        job = found->second;
      }
    }
    if (!job) {
      // A job that has gone from the table ends the follower without a final message.
      return;
    }
    if (is_active(*job)) {
      const std::string tail(unicode::last_scalars(job->output, kProgressTailLength));
      const auto current = std::chrono::steady_clock::now();
      // Before the first delivery the gap counts as passed, so the first non-blank tail goes out
      // at once.
      const bool gap_passed =
          !last_sent_time || current - *last_sent_time >= context.timings.follower_progress_gap;
      if (!unicode::is_blank(tail) && tail != last_sent_text && gap_passed) {
        const auto message =
            follower_message(job_id, tail, request_id, true, "running", "Codex is running", title);
        if (deliver_watch_update(context.jobs.data, device_id,
                                 "progress-" + job_id + "-" + std::to_string(now()), message)) {
          // Recorded only after an accepted delivery, so a failed one is tried again at the next
          // look instead of waiting out the gap.
          last_sent_text = tail;
          last_sent_time = current;
        }
      }
      continue;
    }
    std::string final_text(unicode::last_scalars(job->output, kFinalTailLength));
    if (unicode::is_blank(final_text)) {
      final_text = "Task " + job->status + ".";
    }
    const bool completed = job->status == job_status::completed;
    (void)deliver_watch_update(
        context.jobs.data, device_id, "job-" + job_id,
        follower_message(job_id, final_text, request_id, !completed, job->status,
                         completed ? "Codex finished" : "Codex stopped", title));
    (void)append_pebble_exchange(context.jobs.data, device_id, "", final_text, "codex", job_id,
                                 job->status);
    return;
  }
}

void start_job_follower(RelayContext& context, const std::string& job_id,
                        const std::string& device_id, std::uint64_t request_id,
                        const std::string& title) {
  // A follower that cannot start leaves the watch without progress; the job itself runs on.
  (void)context.jobs.launch([context, job_id, device_id, request_id, title] {
    notify_remote_job(context, job_id, device_id, request_id, title);
  });
}

}  // namespace halvorine::relay

/*
 * Turns an opened watch request into the JSON reply that goes back to the watch. Status,
 * cancelling and pausing are handled first and work even while agents are paused; after that the
 * request either starts a codex task or is put to a chat model as a question. A codex task is
 * answered as soon as it has started and is left to a job follower, while a question is answered
 * only when the model is done. Refusals and failures also become ordinary replies, so the caller
 * has something to send in each case.
 */
#include "relay/watch_requests.h"

#include "agents/job_control.h"
#include "agents/job_start.h"
#include "assistant/cloud_assistant.h"
#include "assistant/ollama_chat.h"
#include "assistant/pebble_chat.h"
#include "common/unicode.h"
#include "data/settings_file.h"
#include "relay/job_follower.h"
#include "relay/quick_actions.h"

namespace halvorine::relay {
namespace {

constexpr std::size_t kDictationLimit = 1000;
constexpr const char* kDefaultQuestion = "What is happening with my agents?";
constexpr const char* kWatchAnswerInstruction =
    "(Answer in under 450 characters, plain text, no markdown \u2014 this is read on a small "
    "watch screen.)";

// Missing, of another type and empty all look the same to the caller, which then falls back: an
// empty kind is treated as a question, an empty templateId matches no action.
std::string text_member(const json::Json& request, const char* key) {
  if (!request.is_object()) {
    return {};
  }
  const auto found = request.find(key);
  return found != request.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// The request id is passed back as the JSON value it came as, or null if the request had none.
json::Json reply_with_state(const json::Json& request_id, const char* state, const char* status,
                            std::string text) {
  return {
      {"reply", std::move(text)}, {"requestId", request_id}, {"state", state}, {"status", status}};
}

json::Json status_reply(RelayContext& context) {
  std::size_t running = 0;
  {
    const auto jobs = context.jobs.jobs.read();
    for (const auto& [id, job] : *jobs) {
      // The comparison adds 1 or 0. The reply then reads "0 agent jobs running.", "1 agent job
      // running." or "2 agent jobs running."
      running += job.status == job_status::running;
    }
  }
  return {
      {"reply", std::to_string(running) + " agent job" + (running == 1 ? "" : "s") + " running."},
      {"status", "Mac connected"}};
}

json::Json cancel_current_reply(RelayContext& context, const json::Json& request_id) {
  std::optional<std::string> id;
  {
    // The id is copied out and the lock given back at the end of the block, because cancel_job is
    // handed the same guarded map.
    auto cancellers = context.jobs.cancellers.lock();
    if (!cancellers->empty()) {
      id = cancellers->begin()->first;
    }
  }
  if (!id) {
    return reply_with_state(request_id, "completed", "Nothing running",
                            "There is no Codex task to cancel.");
  }
  (void)cancel_job(context.jobs.cancellers, *id);
  return reply_with_state(request_id, "cancelled", "Task cancelled",
                          "The current Codex task was cancelled.");
}

// The checks run from the action through the remote switch and the policies to the workspace, and
// the first one not met picks the reply. All of them come before start_codex_job, so a refused
// request starts nothing and records nothing.
json::Json codex_reply(RelayContext& context, const LinkedWatch& watch, const json::Json& request,
                       const json::Json& request_id, const AppSettings& settings) {
  const auto action = approved_watch_agent_action(settings, text_member(request, "templateId"));
  if (!action) {
    return reply_with_state(request_id, "failed", "Template unavailable",
                            "Refresh Pebble actions from your Mac before starting this task.");
  }
  if (!settings.autonomous) {
    return reply_with_state(request_id, "failed", "Remote work disabled",
                            "Enable remote agent requests on your Mac first.");
  }
  // A capability with no entry counts as not allowed, as does any value but "allow". The task
  // needs both terminal and edit.
  const auto policy = [&](const char* capability) {
    const auto found = settings.agentPolicies.find(capability);
    return found != settings.agentPolicies.end() && found->second == "allow";
  };
  if (!policy("terminal") || !policy("edit")) {
    return reply_with_state(request_id, "approval_required", "Approval needed on Mac",
                            "Open Halvorine on your Mac to review this Codex task.");
  }
  // A workspace of blanks only counts as unset and gives way to the default; any other is used as
  // stored, without trimming.
  const std::string workspace = unicode::trim(action->workspace).empty()
                                    ? settings.defaultRemoteWorkspace
                                    : action->workspace;
  if (workspace.empty()) {
    return reply_with_state(
        request_id, "approval_required", "Choose a workspace",
        "Assign an approved workspace to this Pebble action in Halvorine Settings.");
  }
  std::string details;
  if (request.is_object() && request.contains("payload")) {
    details = text_member(request["payload"], "details");
  }
  const std::string prompt = watch_agent_prompt(*action, details);
  auto job = start_codex_job(context.jobs, prompt, workspace);
  if (!job) {
    return reply_with_state(request_id, "failed", "Could not start Codex", job.error());
  }
  (void)append_pebble_exchange(context.jobs.data, watch.deviceId, prompt,
                               "Task accepted and running in the background.", "codex", job->id,
                               "running");
  start_job_follower(context, job->id, watch.deviceId, follower_request_id(request_id),
                     action->label);
  auto reply = reply_with_state(request_id, "running", "Codex is running",
                                "Your task is running in the background.");
  // handle_envelope recognizes a started job by this key and remembers the reply. The refusals
  // above must stay without it, or a repeated envelope would get the old refusal back.
  reply["jobId"] = job->id;
  reply["title"] = action->label;
  return reply;
}

json::Json ask_reply(RelayContext& context, const LinkedWatch& watch, const json::Json& request,
                     const json::Json& request_id, const AppSettings& settings) {
  std::string question = text_member(request, "prompt");
  if (question.empty()) {
    question = kDefaultQuestion;
  }
  // The instruction goes to the model only; the recorded exchange keeps the bare question.
  const std::vector<ChatInput> chat = {{"user", question + "\n\n" + kWatchAnswerInstruction}};
  const bool local = settings.provider == "ollama";
  // Starts as an error only to have a value; each branch below replaces it. `reply` is still in
  // scope in the last branch, which reads its error there.
  Result<std::string> answer = fail("");
  if (local) {
    answer = ask_ollama(context.jobs.data, chat, settings);
  } else if (auto reply = ask_openrouter(context.jobs.data, chat, settings)) {
    answer = std::move(reply->content);
  } else {
    answer = fail(reply.error());
  }
  // A failed question returns here, before the exchange is recorded.
  if (!answer) {
    return reply_with_state(request_id, "failed", "Error", answer.error());
  }
  (void)append_pebble_exchange(context.jobs.data, watch.deviceId, question, *answer,
                               local ? "ollama" : "cloud", std::nullopt, "completed");
  return reply_with_state(request_id, "completed", "Answered", *answer);
}

}  // namespace

json::Json answer_watch_request(RelayContext& context, const LinkedWatch& watch,
                                const json::Json& request) {
  const std::string kind = text_member(request, "kind");
  json::Json request_id = nullptr;
  if (request.is_object() && request.contains("requestId")) {
    request_id = request["requestId"];
  }
  if (kind == "status") {
    return status_reply(context);
  }
  if (kind == "cancel_current") {
    return cancel_current_reply(context, request_id);
  }
  if (kind == "stop_all") {
    // Sets the flag and nothing more: jobs that are already running are not touched here.
    context.jobs.paused.store(true, std::memory_order_relaxed);
    return {{"reply", "All agent execution is paused on your Mac."}, {"status", "Agents paused"}};
  }
  // Its place matters: the three kinds above still work while paused, whereas questions are held
  // back along with codex tasks.
  if (context.jobs.paused.load(std::memory_order_relaxed)) {
    return {{"reply", "Open Halvorine on your Mac to resume agents."}, {"status", "Paused"}};
  }
  // One copy serves the whole request, so the checks and the start of a task see the same
  // settings.
  const AppSettings settings = settings_or_defaults(context.jobs.data);
  if (kind == "codex") {
    return codex_reply(context, watch, request, request_id, settings);
  }
  // Any other kind, even a missing one, is taken as a question.
  return ask_reply(context, watch, request, request_id, settings);
}

// Reads the settings again rather than using the copy the request was answered with, and replaces
// a quickActions key that is already there.
void attach_quick_actions(const LocalData& data, json::Json& reply) {
  reply["quickActions"] = pinned_quick_actions_json(settings_or_defaults(data).quickActions);
}

// The watch names an action only by its id; the prompt and workspace come from the settings on the
// Mac. One entry has to meet all three conditions, and one with the right id but another kind is
// passed over while the search goes on. An empty id is refused first, as it could otherwise match
// an action stored without one.
std::optional<QuickAction> approved_watch_agent_action(const AppSettings& settings,
                                                       std::string_view template_id) {
  if (template_id.empty()) {
    return std::nullopt;
  }
  for (const auto& action : settings.quickActions) {
    if (action.id == template_id && action.kind == "codex" && action.showOnPebble) {
      return action;
    }
  }
  return std::nullopt;
}

std::string watch_agent_prompt(const QuickAction& action, std::string_view details) {
  // Trimmed before cutting, so blanks at the start do not use up the limit. It counts Unicode
  // scalars, not bytes, so no character is split in its encoding. Blank details leave the action's
  // prompt unchanged.
  const auto cut = unicode::first_scalars(unicode::trim(details), kDictationLimit);
  if (cut.empty()) {
    return action.prompt;
  }
  return action.prompt + "\n\nAdditional details from Pebble dictation:\n" + std::string(cut);
}

// A JSON integer may be held as signed or unsigned, so both forms are tried. 7 stays 7, while -1,
// 1.5, "7" and null all give 0.
std::uint64_t follower_request_id(const json::Json& request_id) {
  if (request_id.is_number_unsigned()) {
    return request_id.get<std::uint64_t>();
  }
  if (request_id.is_number_integer() && request_id.get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(request_id.get<std::int64_t>());
  }
  return 0;
}

}  // namespace halvorine::relay

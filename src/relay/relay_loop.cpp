/*
 * Polls the relay for envelopes from linked watches, answers them and then looks after the clocks.
 * Each cycle reads the settings and the stored link anew, and where a condition is not met it ends
 * early with the wait that fits it. An envelope is opened, answered and posted back, and only then
 * acknowledged, so one whose reply was not taken is offered again. Replies that started a codex
 * job are kept across cycles in a store owned by the loop, so a repeated envelope gets the earlier
 * reply instead of a second job.
 */
#include "relay/relay_loop.h"

#include <condition_variable>
#include <mutex>

#include "common/percent_encoding.h"
#include "data/relay_link.h"
#include "data/relay_request.h"
#include "data/settings_file.h"
#include "relay/clocks.h"
#include "relay/pairing.h"
#include "relay/sealing.h"
#include "relay/watch_post.h"
#include "relay/watch_requests.h"

namespace halvorine::relay {
namespace {

constexpr std::size_t kEnvelopesPerFetch = 10;

struct IncomingEnvelope {
  std::string envelope_id;
  std::string sender_id;
  std::string nonce;
  std::string ciphertext;
};

// A field that is missing or not a string becomes empty text, and an element that is no object
// gives four empty texts. Sorting out bad envelopes is left to handle_envelope.
IncomingEnvelope read_envelope(const json::Json& element) {
  const auto text = [&](const char* key) {
    if (!element.is_object()) {
      return std::string();
    }
    const auto found = element.find(key);
    return found != element.end() && found->is_string() ? found->get<std::string>() : std::string();
  };
  return {text("envelope_id"), text("sender_id"), text("nonce"), text("ciphertext")};
}

// The first match wins. The pointer leads into `watches`, so it holds only while that vector is
// unchanged.
const LinkedWatch* find_watch(const std::vector<LinkedWatch>& watches, const std::string& id) {
  for (const auto& watch : watches) {
    if (watch.deviceId == id) {
      return &watch;
    }
  }
  return nullptr;
}

// The tests run left to right, so the key is read only from an object that has it.
bool is_codex_request(const json::Json& request) {
  return request.is_object() && request.contains("kind") && request["kind"] == "codex";
}

void handle_envelope(RelayContext& context, platform::HttpClient& client, const RelayLink& link,
                     const std::vector<LinkedWatch>& watches, const IncomingEnvelope& envelope,
                     StartedCodexReplies& started) {
  const LinkedWatch* watch = find_watch(watches, envelope.sender_id);
  // Without a linked watch there is no key to open the envelope or to seal an answer, so it is
  // neither answered nor acknowledged.
  if (watch == nullptr) {
    return;
  }
  const StartedCodexReplies::Key key{envelope.sender_id, envelope.envelope_id};
  json::Json reply;
  // One key for the request and its reply. Without a usable key, opening still names a malformed
  // envelope before the broken key.
  auto watch_key = SealingKey::from_secret(watch->sharedSecret);
  auto request = watch_key
                     ? watch_key->open(envelope.nonce, envelope.ciphertext)
                     : open_with_secret(watch->sharedSecret, envelope.nonce, envelope.ciphertext);
  if (!request) {
    reply = {{"reply", request.error()}, {"status", "Secure message rejected"}};
  } else if (const json::Json* earlier = is_codex_request(*request) ? started.find(key) : nullptr) {
    reply = *earlier;
  } else {
    reply = answer_watch_request(context, *watch, *request);
    // Only a reply with a jobId has started a job. A refusal is not remembered, so the same
    // envelope offered again is judged afresh, perhaps under changed settings.
    if (is_codex_request(*request) && reply.contains("jobId") && !envelope.envelope_id.empty()) {
      started.remember(key, reply);
    }
  }
  // Added after remembering, so an earlier reply sent again carries the shortcuts of the current
  // settings.
  attach_quick_actions(context.jobs.data, reply);

  bool delivered = true;
  if (!envelope.sender_id.empty()) {
    // The reply's id is built from the incoming one and is the same on every attempt: envelope
    // "42" is answered as "reply-42". If the relay already holds that reply it says 409, which
    // relay_accepted takes as delivered, and the acknowledgement can follow. An unusable key
    // leaves an error here, so nothing is acknowledged.
    auto status = watch_key ? post_watch_reply(client, link, *watch, *watch_key,
                                               "reply-" + envelope.envelope_id, reply)
                            : Result<long>(fail(watch_key.error()));
    delivered = status && relay_accepted(*status);
  }
  if (delivered && !envelope.envelope_id.empty()) {
    auto acknowledged = send_relay_request(
        client, link, "POST",
        "/v1/envelopes/" + percent_encode_path_segment(envelope.envelope_id) + "/ack");
    // Until the relay has taken the acknowledgement it may offer the envelope again.
    if (acknowledged && relay_accepted(acknowledged->status)) {
      started.forget(key);
    }
  }
}

void fetch_and_answer(RelayContext& context, platform::HttpClient& client, const RelayLink& link,
                      StartedCodexReplies& started) {
  auto response = send_relay_request(client, link, "GET",
                                     "/v1/envelopes?limit=" + std::to_string(kEnvelopesPerFetch));
  if (!response) {
    return;
  }
  auto body = json::parse(response->body);
  if (!body || !body->is_object() || !body->contains("envelopes") ||
      !(*body)["envelopes"].is_array()) {
    return;
  }
  // Read once for the whole batch, so all its envelopes are matched against the same list.
  const auto watches = linked_watches(link);
  // Only as many as were asked for: a relay that sends more gets the rest handled next cycle.
  std::size_t handled = 0;
  for (const auto& element : (*body)["envelopes"]) {
    // Compares the count before raising it: the tenth element sees 9 and is handled, the eleventh
    // sees 10 and ends the loop.
    if (handled++ == kEnvelopesPerFetch) {
      break;
    }
    try {
      handle_envelope(context, client, link, watches, read_envelope(element), started);
    } catch (...) {
      // Unanswered and unacknowledged: the relay offers it again; the others still get theirs.
    }
  }
}

}  // namespace

// The pointer is good until the entry is erased by remember or forget; handle_envelope copies the
// reply at once.
const json::Json* StartedCodexReplies::find(const Key& key) const {
  const auto found = replies_.find(key);
  return found == replies_.end() ? nullptr : &found->second;
}

void StartedCodexReplies::remember(const Key& key, json::Json reply) {
  // An existing reply is left as it is, and its key is not queued twice. That keeps `order_` and
  // `replies_` on the same keys, which the trimming below relies on.
  if (replies_.emplace(key, std::move(reply)).second) {
    order_.push_back(key);
  }
  while (order_.size() > capacity_) {
    replies_.erase(order_.front());
    order_.pop_front();
  }
}

void StartedCodexReplies::forget(const Key& key) {
  if (replies_.erase(key) != 0) {
    // A key left behind in the queue would later reach the front and erase a newer reply stored
    // under the same key.
    std::erase(order_, key);
  }
}

std::chrono::milliseconds relay_cycle(RelayContext& context, platform::HttpClient& client,
                                      StartedCodexReplies& started) {
  if (!settings_or_defaults(context.jobs.data).backgroundSync) {
    return context.timings.sync_off;
  }
  auto link = relay_link(context.jobs.data);
  if (!link) {
    return context.timings.no_link;
  }
  if (!link->accountBound) {
    return context.timings.not_bound;
  }
  if (linked_watches(*link).empty()) {
    auto finished = finalize_pairing(context.jobs.data, *link);
    if (!finished) {
      return context.timings.pairing_pending;
    }
    // The rest of the cycle works with the link that the finished pairing returned, without
    // waiting for the next cycle.
    link = std::move(*finished);
  }
  try {
    fetch_and_answer(context, client, *link, started);
  } catch (...) {
    // The clock step runs whatever happened to the envelopes.
  }
  notify_due_clocks(client, *link, context.jobs.data, context.notified_clocks, context.notifier);
  return context.timings.after_cycle;
}

void relay_loop(RelayContext context, std::stop_token stop) {
  platform::HttpClient client;
  StartedCodexReplies started;
  std::mutex mutex;
  std::condition_variable_any woken;
  while (!stop.stop_requested()) {
    std::chrono::milliseconds wait{0};
    try {
      wait = relay_cycle(context, client, started);
    } catch (...) {
      // A cycle that throws waits as long as a complete one, so a lasting failure neither ends the
      // loop nor makes it spin.
      wait = context.timings.after_cycle;
    }
    std::unique_lock lock(mutex);
    // The predicate is never true, so a spurious wake-up does not shorten the wait; only the
    // timeout or a stop request ends it. The mutex guards no data and is there because the wait
    // needs a lock.
    woken.wait_for(lock, stop, wait, [] { return false; });
  }
}

}  // namespace halvorine::relay

/*
 * Plays the server side of the envelope exchange as the handler of a FakeRelay. The test queues
 * envelopes, a GET lists them, a POST to an envelope's ack path removes it, and other posted
 * envelopes are stored for the test to read. The handler runs on the relay's connection threads
 * and holds `mutex_` for the whole request, so each request sees and leaves consistent lists.
 */
#include "support/relay_mailbox.h"

#include <thread>

namespace halvorine::test_support {

RelayMailbox::RelayMailbox(FakeRelay& relay) : relay_(relay) {
  // The handler keeps a pointer to this mailbox and is not taken back, so the mailbox must outlive
  // the last request the relay serves. It also replaces a handler set earlier.
  relay_.set_handler([this](const RecordedRequest& request) { return handle(request); });
}

void RelayMailbox::queue(const std::string& envelope_id, const std::string& sender_id,
                         const std::string& nonce, const std::string& ciphertext) {
  std::lock_guard lock(mutex_);
  queued_.push_back({{"envelope_id", envelope_id},
                     {"sender_id", sender_id},
                     {"nonce", nonce},
                     {"ciphertext", ciphertext}});
}

void RelayMailbox::set_post_status(std::function<int(const json::Json&)> status) {
  std::lock_guard lock(mutex_);
  post_status_ = std::move(status);
}

std::vector<json::Json> RelayMailbox::posted() const {
  std::lock_guard lock(mutex_);
  return posted_;
}

std::vector<std::string> RelayMailbox::acknowledged() const {
  std::lock_guard lock(mutex_);
  return acknowledged_;
}

std::size_t RelayMailbox::pending() const {
  std::lock_guard lock(mutex_);
  return queued_.size();
}

bool RelayMailbox::wait_until(const std::function<bool()>& done,
                              std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    // Called without `mutex_`, so `done` may use posted(), pending() and the like.
    if (done()) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

std::optional<FakeReply> RelayMailbox::handle(const RecordedRequest& request) {
  std::lock_guard lock(mutex_);
  if (request.method == "GET" && request.path.starts_with("/v1/envelopes?")) {
    json::Json envelopes = json::Json::array();
    // Returns the ten oldest at most and removes none: with 12 queued, the last two appear only
    // once earlier ones are acknowledged.
    for (std::size_t i = 0; i < queued_.size() && i < 10; ++i) {
      envelopes.push_back(queued_[i]);
    }
    return FakeReply{.status = 200, .body = json::dump({{"envelopes", envelopes}})};
  }
  if (request.method == "POST" && request.path == "/v1/envelopes") {
    auto envelope = json::parse(request.body);
    if (!envelope) {
      return FakeReply{.status = 400, .body = "{}"};
    }
    // Kept even when the status below reports a failure, so a client's retries show up as further
    // entries.
    posted_.push_back(*envelope);
    // Runs under `mutex_`, so the callback must not call this mailbox's methods, which would
    // deadlock.
    const int status = post_status_ ? post_status_(*envelope) : 200;
    return FakeReply{.status = status, .body = "{}"};
  }
  const std::string prefix = "/v1/envelopes/";
  const std::string suffix = "/ack";
  if (request.method == "POST" && request.path.starts_with(prefix) &&
      request.path.ends_with(suffix)) {
    // For "/v1/envelopes/e1/ack" the length is 20, and 20 - 14 - 4 leaves the two characters "e1".
    const std::string id =
        request.path.substr(prefix.size(), request.path.size() - prefix.size() - suffix.size());
    // Unknown and repeated ids are noted too and also get 200.
    acknowledged_.push_back(id);
    std::erase_if(queued_,
                  [&](const json::Json& envelope) { return envelope["envelope_id"] == id; });
    return FakeReply{.status = 200, .body = "{}"};
  }
  // Leaves other requests to the relay's own reply table.
  return std::nullopt;
}

}  // namespace halvorine::test_support

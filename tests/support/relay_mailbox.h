#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "common/json.h"
#include "support/fake_relay.h"

namespace halvorine::test_support {

// The envelope exchange of the cloud relay on top of a FakeRelay: envelopes queued for the Mac
// are fetched until acknowledged; reply envelopes posted by the Mac are kept for the watch.
class RelayMailbox {
 public:
  explicit RelayMailbox(FakeRelay& relay);

  void queue(const std::string& envelope_id, const std::string& sender_id, const std::string& nonce,
             const std::string& ciphertext);
  // Status for each posted envelope (default 200).
  void set_post_status(std::function<int(const json::Json& envelope)> status);

  std::vector<json::Json> posted() const;
  std::vector<std::string> acknowledged() const;
  std::size_t pending() const;
  // Waits until `done` holds (checked after every request), or `timeout`.
  bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) const;

 private:
  std::optional<FakeReply> handle(const RecordedRequest& request);

  FakeRelay& relay_;
  mutable std::mutex mutex_;
  std::vector<json::Json> queued_;
  std::vector<json::Json> posted_;
  std::vector<std::string> acknowledged_;
  std::function<int(const json::Json&)> post_status_;
};

}  // namespace halvorine::test_support

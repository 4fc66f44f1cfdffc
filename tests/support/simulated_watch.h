#pragma once

#include <string>

#include "common/json.h"
#include "common/result.h"

namespace halvorine::test_support {

// A Pebble watch for tests: its own P-256 key and sealing through tests/support/watch_crypto.py,
// which shares no code with the application.
class SimulatedWatch {
 public:
  explicit SimulatedWatch(std::string device_id);

  const std::string& device_id() const { return device_id_; }
  const std::string& public_key() const { return public_key_; }
  // Agrees on the shared key with the Mac's public key (standard Base64).
  Status link_with(const std::string& mac_public_key);
  // A shared key between this watch and a throw-away Mac key, for links seeded directly.
  Result<std::string> make_shared_secret();
  const std::string& shared_secret() const { return shared_secret_; }

  // {"nonce","ciphertext"} of a request.
  Result<json::Json> seal(const json::Json& request) const;
  // The value inside a reply envelope posted by the Mac.
  Result<json::Json> open(const json::Json& envelope) const;

 private:
  std::string device_id_;
  std::string private_key_;
  std::string public_key_;
  std::string shared_secret_;
};

}  // namespace halvorine::test_support

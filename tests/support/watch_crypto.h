#pragma once

#include <string>
#include <string_view>

#include "common/json.h"
#include "common/result.h"

namespace halvorine::test_support {

// Runs one command of the Python watch helper (tests/support/watch_crypto.py): `request` goes to
// its standard input, its JSON reply comes back. A reply carrying "error" is a failure.
Result<json::Json> run_watch_crypto(std::string_view command, const json::Json& request);

// A watch key pair made by the helper; failures are reported to the running test.
struct WatchKeys {
  std::string private_key;
  std::string public_key;
  std::string public_key_compressed;

  static WatchKeys generate();
  // The shared key as the watch derives it from the Mac's public key.
  std::string derive(const std::string& mac_public_key) const;
};

}  // namespace halvorine::test_support

/*
 * Acts as the watch's end of the encrypted exchange, leaving each cryptographic step to
 * run_watch_crypto(). The constructor makes the key pair, link_with() or make_shared_secret()
 * derives the shared secret from it, and seal() and open() use that secret, so one of the two must
 * succeed first.
 */
#include "support/simulated_watch.h"

#include <stdexcept>

#include "support/watch_crypto.h"

namespace halvorine::test_support {

SimulatedWatch::SimulatedWatch(std::string device_id) : device_id_(std::move(device_id)) {
  auto keys = run_watch_crypto("generate", json::Json::object());
  if (!keys) {
    // A constructor cannot return a Result, so this failure is thrown while the methods below
    // return theirs.
    throw std::runtime_error("watch key generation failed: " + keys.error());
  }
  private_key_ = (*keys)["private_key"];
  public_key_ = (*keys)["public_key"];
}

Status SimulatedWatch::link_with(const std::string& mac_public_key) {
  auto derived = run_watch_crypto(
      "derive", {{"private_key", private_key_}, {"peer_public_key", mac_public_key}});
  if (!derived) {
    // An earlier shared secret stays in place when the derivation fails.
    return fail(derived.error());
  }
  shared_secret_ = (*derived)["shared_secret"];
  return {};
}

Result<std::string> SimulatedWatch::make_shared_secret() {
  auto mac = run_watch_crypto("generate", json::Json::object());
  if (!mac) {
    return fail(mac.error());
  }
  // The peer's private key is dropped; only its public half is needed to derive a secret.
  if (auto linked = link_with((*mac)["public_key"]); !linked) {
    return fail(linked.error());
  }
  return shared_secret_;
}

Result<json::Json> SimulatedWatch::seal(const json::Json& request) const {
  return run_watch_crypto("seal", {{"shared_secret", shared_secret_}, {"value", request}});
}

Result<json::Json> SimulatedWatch::open(const json::Json& envelope) const {
  // A missing field is passed on as an empty string.
  auto opened = run_watch_crypto("open", {{"shared_secret", shared_secret_},
                                          {"nonce", envelope.value("nonce", "")},
                                          {"ciphertext", envelope.value("ciphertext", "")}});
  if (!opened) {
    return fail(opened.error());
  }
  return (*opened)["value"];
}

}  // namespace halvorine::test_support

// The sealed link against an independent watch implementation (Python's cryptography package).
#include <gtest/gtest.h>

#include "common/base64.h"
#include "relay/sealing.h"
#include "support/watch_crypto.h"

namespace halvorine::relay {
namespace {

using test_support::run_watch_crypto;

// A helper failure is recorded as a nonfatal test failure and an empty object comes back, so later
// lookups through value() fall back to their defaults and the calling test goes on to its own
// checks.
json::Json ask_watch(std::string_view command, const json::Json& request) {
  auto reply = run_watch_crypto(command, request);
  if (!reply) {
    ADD_FAILURE() << reply.error();
    return json::Json::object();
  }
  return *reply;
}

class SealingInterop : public ::testing::TestWithParam<const char*> {};

// The parameter names the field of the generated keys that serves as the watch's public key; the
// private key is the same field in both runs. Both sides derive the secret separately, then each
// opens what the other sealed.
TEST_P(SealingInterop, MacAndWatchAgreeAndOpenEachOthersMessages) {
  const json::Json watch_keys = ask_watch("generate", json::Json::object());
  ASSERT_TRUE(watch_keys.contains(GetParam()));
  const std::string watch_public = watch_keys[GetParam()];

  auto mac = platform::p256_generate();
  ASSERT_TRUE(mac.has_value());
  const auto mac_secret = agree_shared_secret(mac->private_scalar.view(), watch_public);
  ASSERT_TRUE(mac_secret.has_value()) << mac_secret.error();
  const json::Json watch_secret = ask_watch(
      "derive",
      {{"private_key", watch_keys["private_key"]}, {"peer_public_key", encode_public_key(*mac)}});
  EXPECT_EQ(watch_secret.value("shared_secret", ""), *mac_secret);

  // The id is 2^64 - 1, which neither a signed 64-bit integer nor a double can hold exactly. The
  // text mixes two-byte and four-byte UTF-8 with a quote and a newline that JSON must escape. The
  // literal is split before "e" because the hex escape would otherwise take that letter as another
  // digit.
  const json::Json reply = {{"requestId", 18446744073709551615u},
                            {"reply",
                             "Gr\xC3\xBC\xC3\x9F"
                             "e \xF0\x9F\x91\x8B \"quoted\"\n"},
                            {"status", "done"}};
  const auto sealed = seal_with_secret(*mac_secret, reply);
  ASSERT_TRUE(sealed.has_value()) << sealed.error();
  const json::Json opened_by_watch = ask_watch("open", {{"shared_secret", *mac_secret},
                                                        {"nonce", sealed->nonce},
                                                        {"ciphertext", sealed->ciphertext}});
  EXPECT_EQ(opened_by_watch.value("value", json::Json()), reply);

  // The way back covers a three-byte character, a nested object and an empty string.
  const json::Json request = {{"kind", "codex"},
                              {"requestId", "r-1"},
                              {"payload", {{"details", "\xE2\x82\xAC 5"}}},
                              {"prompt", ""}};
  const json::Json sealed_by_watch =
      ask_watch("seal", {{"shared_secret", *mac_secret}, {"value", request}});
  const auto opened = open_with_secret(*mac_secret, sealed_by_watch.value("nonce", ""),
                                       sealed_by_watch.value("ciphertext", ""));
  ASSERT_TRUE(opened.has_value()) << opened.error();
  EXPECT_EQ(*opened, request);
}

// The field name doubles as the test name suffix, so a failure shows which key form broke.
INSTANTIATE_TEST_SUITE_P(WatchKeyForms, SealingInterop,
                         ::testing::Values("public_key", "public_key_compressed"),
                         [](const auto& info) { return std::string(info.param); });

TEST(WatchHelper, RefusesAnAlteredMacMessage) {
  const std::string secret = base64::encode_url_safe(Bytes(32, 0x42));
  auto sealed = seal_with_secret(secret, "hello");
  ASSERT_TRUE(sealed.has_value());
  Bytes ciphertext = *base64::decode_standard(sealed->ciphertext);
  // One flipped bit leaves the length and the Base64 valid, so only the authentication tag can
  // give the change away.
  ciphertext[0] ^= 0x01;
  const auto opened =
      run_watch_crypto("open", {{"shared_secret", secret},
                                {"nonce", sealed->nonce},
                                {"ciphertext", base64::encode_standard(ciphertext)}});
  ASSERT_FALSE(opened.has_value());
  EXPECT_NE(opened.error().find("authentication failed"), std::string::npos) << opened.error();
}

}  // namespace
}  // namespace halvorine::relay

/*
 * Checks how a typed link code is normalized and how link_pebble_code turns it into a stored relay
 * link, using a fake relay and a secret store in memory. A test sets the relay's replies, may
 * store an earlier link, makes the call, and then compares the recorded requests, the returned
 * status and the link read back through LocalData. The expected shared key can be worked out only
 * after the call, because the watch helper needs the Mac public key from the recorded claim.
 */
#include "relay/link_code.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/base64.h"
#include "common/clock.h"
#include "data/local_data.h"
#include "data/relay_link.h"
#include "relay/sealing.h"
#include "support/fake_relay.h"
#include "support/memory_secret_store.h"
#include "support/temp_dir.h"
#include "support/watch_crypto.h"

namespace halvorine::relay {
namespace {

using test_support::FakeRelay;
using test_support::RecordedRequest;

constexpr const char* kNotJson = "error decoding response body: expected value at line 1 column 1";

// Trimming comes before the length check, so the first row, twelve characters long, passes as
// eight. White space inside the code stays: "AB12 D34" has eight characters and is still refused.
TEST(NormalizeLinkCodeTest, TrimsUpperCasesAndChecksTheShape) {
  struct Case {
    const char* typed;
    std::optional<std::string> code;
  };
  // Upper-casing has to stay within ASCII. Unicode rules would turn AB12C, long s, 34 into
  // AB12CS34, which has the right shape, and so accept it. The last row has eight characters but
  // nine bytes, so neither way of counting may let it in.
  const Case cases[] = {
      {"  ab12cd34 \n", "AB12CD34"},
      {"\u3000Zz09aB7y\u00a0", "ZZ09AB7Y"},  // Unicode white space around it
      {"AB12CD34", "AB12CD34"},
      {"AB12-D34", std::nullopt},
      {"AB12CD3", std::nullopt},
      {"AB12CD345", std::nullopt},
      {"AB12 D34", std::nullopt},
      {"", std::nullopt},
      {"AB12CDé", std::nullopt},                   // eight bytes, one letter not ASCII
      {"\u0131\u0131\u0131\u0131", std::nullopt},  // dotless i upper-cases to I outside ASCII
      {"AB12C\u017f34", std::nullopt},             // long s upper-cases to S outside ASCII
      {"ab12cd3\u0130", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalize_link_code(c.typed), c.code) << c.typed;
  }
}

// The simulated watch: its keys come from the independent watch-side helper, and it derives the
// shared key from the Mac public key that the claim carried.
struct SimulatedWatch {
  std::string device_id;
  std::string private_key;
  std::string public_key;

  // ASSERT macros cannot be used in a function that returns a value, so a failure is recorded with
  // ADD_FAILURE and an empty watch is returned; the test goes on but is marked as failed.
  static SimulatedWatch make(std::string device_id) {
    auto keys = test_support::run_watch_crypto("generate", json::Json::object());
    if (!keys) {
      ADD_FAILURE() << keys.error();
      return {};
    }
    return {std::move(device_id), (*keys)["private_key"], (*keys)["public_key"]};
  }

  // Call it with the claim request, since the GET that may come before the claim has no
  // public_key. An empty result means that a failure has already been recorded.
  std::string shared_secret_for(const RecordedRequest& claim) const {
    const auto body = json::parse(claim.body);
    if (!body) {
      ADD_FAILURE() << body.error();
      return {};
    }
    auto derived = test_support::run_watch_crypto(
        "derive", {{"private_key", private_key}, {"peer_public_key", (*body)["public_key"]}});
    if (!derived) {
      ADD_FAILURE() << derived.error();
      return {};
    }
    return (*derived)["shared_secret"];
  }
};

// The order of the members matters: LocalData is built from the directory and the store, so both
// are declared before it and outlive it.
class LinkCodeTest : public ::testing::Test {
 protected:
  std::shared_ptr<testing::MemorySecretStore> secrets =
      std::make_shared<testing::MemorySecretStore>();
  testing::TempDir dir;
  LocalData data{dir.path(), secrets};
  FakeRelay relay;

  // The top-level sharedSecret and watchDeviceId match the first of the two watches. The relayUrl
  // is the fake relay's, which makes the link eligible for reuse, and the pairing fields are
  // filled in to show whether they are kept or dropped.
  RelayLink existing_link() const {
    RelayLink link;
    link.relayUrl = relay.url();
    link.deviceId = "mac-old";
    link.deviceToken = "token-old";
    link.routeId = "route-old";
    link.sharedSecret = "secret-a";
    link.pairingId = "pair-old";
    link.pairingPrivateKey = "key-old";
    link.watchDeviceId = "watch-a";
    link.watches = {{"watch-a", "A", "secret-a", 10}, {"watch-b", "B", "secret-b", 11}};
    link.accountBound = true;
    return link;
  }
  void store(const RelayLink& link) { ASSERT_TRUE(save_relay_link(data, link)); }
  RelayLink stored_link() {
    auto link = relay_link(data);
    EXPECT_TRUE(link) << link.error();
    return link ? *link : RelayLink{};
  }

  // The claim answers for `watch`; a new registration also gets Mac credentials.
  void answer_claim(const SimulatedWatch& watch, json::Json extra = json::Json::object()) {
    json::Json reply = {{"watch_public_key", watch.public_key},
                        {"watch_device_id", watch.device_id}};
    // Merged last, so a field in extra wins over one of the same name above. Without extra the
    // reply has no Mac credentials, which suffices only when a stored link is reused.
    reply.update(extra);
    relay.respond("POST", "/v1/quick-link/claim", 200, json::dump(reply));
  }

  std::vector<RecordedRequest> requests_to(std::string_view path) const {
    std::vector<RecordedRequest> found;
    for (auto& request : relay.requests()) {
      if (request.path == path) {
        found.push_back(request);
      }
    }
    return found;
  }
};

bool carries_credentials(const RecordedRequest& request) {
  return request.header_count("Authorization") > 0 ||
         request.header_count("X-Halvorine-Device") > 0;
}

TEST_F(LinkCodeTest, WithoutAStoredLinkTheMacRegistersAnew) {
  const auto watch = SimulatedWatch::make("watch-1");
  answer_claim(watch, {{"device_id", "mac-1"},
                       {"device_token", "token-1"},
                       {"route_id", "route-1"},
                       {"watch_label", "Wrist"}});
  const auto before = now();
  // The trailing slashes and outer spaces are there to be removed: relayUrl is later compared with
  // the plain URL, and the claim must carry AB12CD34.
  auto status = link_pebble_code(data, relay.url() + "///", "  ab12cd34 ");
  const auto after = now();
  ASSERT_TRUE(status) << status.error();

  const auto requests = relay.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, "/v1/quick-link/claim");
  EXPECT_FALSE(carries_credentials(requests[0]));
  const auto claim = json::parse(requests[0].body);
  ASSERT_TRUE(claim);
  const std::string mac_public_key = (*claim)["public_key"];
  // The key differs from run to run, so it is taken from the body and put back into the expected
  // text. Comparing the whole text also pins the field order and rules out extra fields.
  EXPECT_EQ(requests[0].body,
            R"({"link_code":"AB12CD34","public_key":")" + mac_public_key + R"("})");
  const auto point = base64::decode_standard(mac_public_key);
  ASSERT_TRUE(point);
  // An uncompressed P-256 point: one tag byte and two coordinates of 32 bytes, 1 + 32 + 32 = 65.
  EXPECT_EQ(point->size(), 65u);

  const auto secret = watch.shared_secret_for(requests[0]);
  // 43 characters hold 32 bytes in Base64 without padding. ASSERT stops here if the helper failed
  // and returned an empty string.
  ASSERT_EQ(secret.size(), 43u);
  const auto link = stored_link();
  EXPECT_EQ(link.relayUrl, relay.url());
  EXPECT_EQ(link.deviceId, "mac-1");
  EXPECT_EQ(link.deviceToken, "token-1");
  EXPECT_EQ(link.routeId, "route-1");
  EXPECT_EQ(link.sharedSecret, secret);
  EXPECT_EQ(link.pairingId, std::nullopt);
  EXPECT_EQ(link.pairingPrivateKey, std::nullopt);
  EXPECT_EQ(link.watchDeviceId, "watch-1");
  ASSERT_EQ(link.watches.size(), 1u);
  EXPECT_EQ(link.watches[0].deviceId, "watch-1");
  EXPECT_EQ(link.watches[0].label, "Wrist");
  EXPECT_EQ(link.watches[0].sharedSecret, secret);
  EXPECT_GE(link.watches[0].linkedAt, before);
  EXPECT_LE(link.watches[0].linkedAt, after);
  EXPECT_TRUE(link.accountBound);

  EXPECT_EQ(*status, account_link_status_value(link));
  EXPECT_TRUE(status->accountReady);
  EXPECT_EQ(json::write_compact(*status).find("sharedSecret"), std::string::npos);

  // The Mac and the watch really share the key: a sealed request opens on the Mac.
  auto sealed = test_support::run_watch_crypto(
      "seal", {{"shared_secret", secret}, {"value", {{"kind", "status"}}}});
  ASSERT_TRUE(sealed) << sealed.error();
  auto opened = open_with_secret(link.sharedSecret, (*sealed)["nonce"].get<std::string>(),
                                 (*sealed)["ciphertext"].get<std::string>());
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ((*opened)["kind"], "status");
}

// A route id of the wrong type and a null label count as absent and do not stop the link. The
// Mac's device id and token have no such defaults.
TEST_F(LinkCodeTest, ANewRegistrationWithoutLabelOrRouteTakesTheDefaults) {
  const auto watch = SimulatedWatch::make("watch-1");
  answer_claim(watch, {{"device_id", "mac-1"},
                       {"device_token", "token-1"},
                       {"route_id", 5},
                       {"watch_label", nullptr}});
  ASSERT_TRUE(link_pebble_code(data, relay.url(), "AB12CD34"));
  const auto link = stored_link();
  EXPECT_EQ(link.routeId, "");
  ASSERT_EQ(link.watches.size(), 1u);
  EXPECT_EQ(link.watches[0].label, "Pebble");
}

// The limit counts characters, not bytes. Of 100 two-byte letters, 64 are kept, which is 128
// bytes; a limit of 64 bytes would leave just 32 letters.
TEST_F(LinkCodeTest, ALongWatchLabelIsShortened) {
  const auto watch = SimulatedWatch::make("watch-1");
  std::string label;
  for (int i = 0; i < 100; ++i) {
    label += "\u00e9";
  }
  answer_claim(watch,
               {{"device_id", "mac-1"}, {"device_token", "token-1"}, {"watch_label", label}});
  ASSERT_TRUE(link_pebble_code(data, relay.url(), "AB12CD34"));
  const auto link = stored_link();
  ASSERT_EQ(link.watches.size(), 1u);
  EXPECT_EQ(link.watches[0].label, label.substr(0, 128)) << "64 characters of two bytes each";
}

// The stored link is for this relay, so its credentials are tried with a GET before the claim. The
// 401 makes the Mac register anew, without the refused credentials, and the old watches, route and
// pending pairing are gone afterwards.
TEST_F(LinkCodeTest, StoredCredentialsThatFailTheTestAreReplaced) {
  store(existing_link());
  relay.respond("GET", "/v1/memory", 401, R"({"error":"unknown device"})");
  const auto watch = SimulatedWatch::make("watch-c");
  answer_claim(watch, {{"device_id", "mac-new"}, {"device_token", "token-new"}});
  auto status = link_pebble_code(data, relay.url(), "AB12CD34");
  ASSERT_TRUE(status) << status.error();

  const auto requests = relay.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].path, "/v1/memory");
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer token-old");
  EXPECT_EQ(requests[0].header("X-Halvorine-Device"), "mac-old");
  EXPECT_FALSE(carries_credentials(requests[1]));

  const auto link = stored_link();
  EXPECT_EQ(link.deviceId, "mac-new");
  EXPECT_EQ(link.deviceToken, "token-new");
  EXPECT_EQ(link.routeId, "");
  EXPECT_EQ(link.pairingId, std::nullopt);
  EXPECT_EQ(link.pairingPrivateKey, std::nullopt);
  ASSERT_EQ(link.watches.size(), 1u);
  EXPECT_EQ(link.watches[0].deviceId, "watch-c");
  EXPECT_EQ(link.sharedSecret, watch.shared_secret_for(requests[1]));
  EXPECT_EQ(status->watchCount, 1u);
}

TEST_F(LinkCodeTest, ALinkForAnotherUrlIsNeitherTestedNorReused) {
  auto elsewhere = existing_link();
  elsewhere.relayUrl = relay.url() + "/other";
  store(elsewhere);
  const auto watch = SimulatedWatch::make("watch-c");
  answer_claim(watch, {{"device_id", "mac-new"}, {"device_token", "token-new"}});
  // This check would succeed if it were made, so the missing GET shows that the URL alone ruled
  // the link out.
  relay.respond("GET", "/v1/memory", 200, "{}");
  ASSERT_TRUE(link_pebble_code(data, relay.url(), "AB12CD34"));
  const auto requests = relay.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_FALSE(carries_credentials(requests[0]));
  EXPECT_EQ(stored_link().deviceId, "mac-new");
  EXPECT_EQ(stored_link().watches.size(), 1u);
}

// The 200 reply confirms the stored credentials, so the claim is sent with them and the link is
// updated. Watch B is already in the list: its entry is replaced, which leaves two watches instead
// of three.
TEST_F(LinkCodeTest, RelinkingAWatchOfAReusedLinkReplacesItsEntryAtTheEnd) {
  store(existing_link());
  relay.respond("GET", "/v1/memory", 200, R"({"memory":""})");
  const auto watch = SimulatedWatch::make("watch-b");
  // Credentials in the reply of a reused link are not read.
  answer_claim(watch, {{"watch_label", "B again"},
                       {"device_id", "mac-other"},
                       {"device_token", "token-other"},
                       {"route_id", "route-other"}});
  const auto before = now();
  // The stored URL has no trailing slash, so this one must be trimmed before the two are compared,
  // or the link would not be reused.
  auto status = link_pebble_code(data, relay.url() + "/", "zz99yy88");
  ASSERT_TRUE(status) << status.error();

  const auto claims = requests_to("/v1/quick-link/claim");
  ASSERT_EQ(claims.size(), 1u);
  EXPECT_EQ(claims[0].header("Authorization"), "Bearer token-old");
  EXPECT_EQ(claims[0].header("X-Halvorine-Device"), "mac-old");

  auto expected = existing_link();
  // The exact linkedAt cannot be predicted, so it is copied from the stored link to allow a full
  // comparison and is checked against before separately. The top-level secret stays secret-a, that
  // of watch A.
  expected.watches[1] = {"watch-b", "B again", watch.shared_secret_for(claims[0]),
                         stored_link().watches.at(1).linkedAt};
  EXPECT_GE(expected.watches[1].linkedAt, before);
  EXPECT_EQ(stored_link(), expected);  // credentials, pending pairing and watch A's fields kept
  EXPECT_EQ(status->watchCount, 2u);
  EXPECT_TRUE(status->accountReady);
}

// A link without a list still describes one watch through sharedSecret and watchDeviceId. That
// watch has to become the first entry before the new one is added, or the list would lack it.
TEST_F(LinkCodeTest, AReusedSingleWatchRecordBecomesAList) {
  auto single = existing_link();
  single.watches.clear();
  single.accountBound = false;
  store(single);
  relay.respond("GET", "/v1/memory", 204, "");
  const auto watch = SimulatedWatch::make("watch-c");
  answer_claim(watch);
  ASSERT_TRUE(link_pebble_code(data, relay.url(), "AB12CD34"));
  const auto link = stored_link();
  ASSERT_EQ(link.watches.size(), 2u);
  // The single record has no label and no time, so its entry gets "Pebble" and 0.
  EXPECT_EQ(link.watches[0], (LinkedWatch{"watch-a", "Pebble", "secret-a", 0}));
  EXPECT_EQ(link.watches[1].deviceId, "watch-c");
  EXPECT_EQ(link.watches[1].label, "Pebble");
  EXPECT_EQ(link.sharedSecret, "secret-a");
  EXPECT_EQ(link.watchDeviceId, "watch-a");
  EXPECT_TRUE(link.accountBound);
}

TEST_F(LinkCodeTest, ABadCodeSendsNothing) {
  for (const char* code : {"AB-12CD3", "AB12CD3", "AB12CD345", "AB12CDé4"}) {
    auto status = link_pebble_code(data, relay.url(), code);
    ASSERT_FALSE(status) << code;
    EXPECT_EQ(status.error(), "Enter the eight-character code shown on Pebble");
  }
  EXPECT_TRUE(relay.requests().empty());
  EXPECT_EQ(secrets->writes(), 0);
}

TEST_F(LinkCodeTest, FailuresSaveNothing) {
  const auto watch = SimulatedWatch::make("watch-1");
  // The hybrid form has the length of an uncompressed point and differs in its tag byte, so a
  // length check alone would let it through.
  auto hybrid = base64::decode_standard(watch.public_key);
  ASSERT_TRUE(hybrid);
  (*hybrid)[0] = 0x07;
  const auto reply = [](json::Json fields) {
    json::Json all = {{"device_id", "mac-1"}, {"device_token", "token-1"}};
    all.update(fields);
    return json::dump(all);
  };
  const auto watch_with = [&](json::Json fields) {
    json::Json all = {{"watch_public_key", watch.public_key}, {"watch_device_id", "watch-1"}};
    all.update(fields);
    return json::dump(all);
  };

  // The body is parsed before the status is examined, so an HTML page gives a parse error even
  // with 502. In a refusal, an error text of 400 characters is cut to 300, while one of 5000, or
  // one that is not a string, gives way to the general message.
  struct Case {
    const char* name;
    int status;
    std::string body;
    std::string error;
  };
  // Accepted replies are checked in a fixed order: watch key, key agreement, watch id, Mac id, Mac
  // token. The hybrid key row also lacks a watch id and still reports the crypto error. A null or
  // 5000-character token counts as missing.
  const Case cases[] = {
      {"refused with an error text", 403, R"({"error":"Code already used"})", "Code already used"},
      {"refused without an error text", 404, R"({"error":404})",
       "That Pebble code is invalid or expired"},
      {"refused with a flood of text", 403, json::dump({{"error", std::string(5000, 'e')}}),
       "That Pebble code is invalid or expired"},
      {"refused with a long error text", 403, json::dump({{"error", std::string(400, 'e')}}),
       std::string(300, 'e')},
      {"refused with an HTML page", 502, "<html>Bad Gateway</html>", kNotJson},
      {"accepted but not JSON", 200, "<html>", kNotJson},
      {"no watch key", 200, reply({{"watch_device_id", "watch-1"}}),
       "Pebble encryption key is missing"},
      {"watch key and id both missing", 200, reply(json::Json::object()),
       "Pebble encryption key is missing"},
      {"watch key not Base64", 200, reply({{"watch_public_key", "a-b_"}}),
       base64::decode_standard("a-b_").error()},
      {"hybrid watch key", 200, reply({{"watch_public_key", base64::encode_standard(*hybrid)}}),
       "crypto error"},
      {"empty watch key", 200, reply({{"watch_public_key", ""}}), "crypto error"},
      {"no watch id", 200, reply({{"watch_public_key", watch.public_key}}),
       "Pebble device ID is missing"},
      {"no computer device id", 200, watch_with({{"device_token", "t"}}),
       "Computer device ID is missing"},
      {"no Mac device token", 200, watch_with({{"device_id", "m"}, {"device_token", nullptr}}),
       "Computer device token is missing"},
      {"oversized Mac device token", 200,
       watch_with({{"device_id", "m"}, {"device_token", std::string(5000, 't')}}),
       "Computer device token is missing"},
  };
  for (const auto& c : cases) {
    relay.respond("POST", "/v1/quick-link/claim", c.status, c.body);
    auto status = link_pebble_code(data, relay.url(), "AB12CD34");
    ASSERT_FALSE(status) << c.name;
    EXPECT_EQ(status.error(), c.error) << c.name;
  }
  EXPECT_EQ(secrets->writes(), 0);
}

TEST_F(LinkCodeTest, ReportsTheClientAndKeychainErrors) {
  auto unreachable = link_pebble_code(data, "http://127.0.0.1:1", "AB12CD34");
  ASSERT_FALSE(unreachable);
  EXPECT_TRUE(unreachable.error().starts_with("Could not reach Halvorine Cloud: "))
      << unreachable.error();
  EXPECT_GT(unreachable.error().size(), std::string("Could not reach Halvorine Cloud: ").size());

  // A keychain that cannot be read means a new registration; its write failure is reported.
  const auto watch = SimulatedWatch::make("watch-1");
  answer_claim(watch, {{"device_id", "mac-1"}, {"device_token", "token-1"}});
  secrets->fail_with("The keyring is locked");
  auto locked = link_pebble_code(data, relay.url(), "AB12CD34");
  ASSERT_FALSE(locked);
  EXPECT_EQ(locked.error(), "The keyring is locked");
  // No link could be read, so there were no credentials to try.
  EXPECT_TRUE(requests_to("/v1/memory").empty());
}

}  // namespace
}  // namespace halvorine::relay

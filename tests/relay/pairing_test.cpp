/*
 * Follows a pairing from its start to the shared key, against a fake relay and a secret store in
 * memory. create_pairing asks the relay for a pairing and claims it, while claim_account_pairing
 * claims one whose id and code are passed in; both save a pending link that holds the pairing id
 * and the Mac's private key but no shared secret. finalize_pairing then asks the relay for the
 * watch's public key, derives the secret with the saved private key and clears the pending fields.
 * The failure tests check that the stored link stays as it was.
 */
#include "relay/pairing.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/base64.h"
#include "common/clock.h"
#include "data/local_data.h"
#include "data/relay_link.h"
#include "platform/crypto.h"
#include "relay/sealing.h"
#include "support/fake_relay.h"
#include "support/memory_secret_store.h"
#include "support/temp_dir.h"
#include "support/watch_crypto.h"

namespace halvorine::relay {
namespace {

using test_support::answer;
using test_support::FakeRelay;
using test_support::FakeReply;
using test_support::RecordedRequest;
using test_support::WatchKeys;

constexpr const char* kStartReply =
    R"({"pairing_id":"pair-1","route_id":"route-1","pairing_code":"K7Q2","expires_at":1900000000})";
// No route id here, because create_pairing already has it from the start reply. The account claim
// below comes without a start call, so its own reply has to name the route.
constexpr const char* kCreateClaimReply =
    R"({"device_id":"mac-1","device_token":"token-1","watch_device_id":"watch-0"})";
constexpr const char* kAccountClaimReply =
    R"({"route_id":"route-2","device_id":"mac-2","device_token":"token-2"})";
constexpr const char* kNotJson = "error decoding response body: expected value at line 1 column 1";

bool carries_credentials(const RecordedRequest& request) {
  return request.header_count("Authorization") > 0 ||
         request.header_count("X-Halvorine-Device") > 0;
}

class PairingTest : public ::testing::Test {
 protected:
  std::shared_ptr<testing::MemorySecretStore> secrets =
      std::make_shared<testing::MemorySecretStore>();
  testing::TempDir dir;
  LocalData data{dir.path(), secrets};
  FakeRelay relay;

  // The item as text, before parsing, so that a failure test can show that the store was not
  // rewritten.
  std::optional<std::string> stored_item() { return secrets->get(kRelayLinkAccount); }
  RelayLink stored_link() {
    auto link = relay_link(data);
    EXPECT_TRUE(link) << link.error();
    return link ? *link : RelayLink{};
  }
  void store(const RelayLink& link) { ASSERT_TRUE(save_relay_link(data, link)); }
};

// --- create_pairing --------------------------------------------------------------------------

TEST_F(PairingTest, CreatePairingStartsClaimsAndSavesAnUnboundPendingLink) {
  relay.respond("POST", "/v1/pair/start", 200, kStartReply);
  // 201 instead of 200: the claim is accepted with another success status too.
  relay.respond("POST", "/v1/pair/claim", 201, kCreateClaimReply);
  // However many slashes end the URL, the requests and what is saved are the same.
  for (const std::string suffix : {"", "/", "///"}) {
    relay.clear_requests();
    auto bundle = create_pairing(data, relay.url() + suffix);
    ASSERT_TRUE(bundle) << bundle.error();
    // The shared secret is still empty, because the watch has not posted its key. The QR payload
    // is the trimmed relay URL plus "/pair" and does not contain the pairing code.
    EXPECT_EQ(*bundle, (PairingBundle{"pair-1", "route-1", "K7Q2", "", relay.url() + "/pair",
                                      1900000000, "mac-1"}))
        << suffix;
    EXPECT_EQ(json::write_compact(*bundle),
              R"({"pairingId":"pair-1","routeId":"route-1","pairingCode":"K7Q2",)"
              R"("sharedSecret":"","qrPayload":")" +
                  relay.url() + R"(/pair","expiresAt":1900000000,"macDeviceId":"mac-1"})");

    const auto requests = relay.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/v1/pair/start");
    EXPECT_EQ(requests[0].body, "{}");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    EXPECT_EQ(requests[1].path, "/v1/pair/claim");
    for (const auto& request : requests) {
      EXPECT_FALSE(carries_credentials(request)) << request.path;
    }

    const auto claim = json::parse(requests[1].body);
    ASSERT_TRUE(claim);
    const std::string public_key = (*claim)["public_key"];
    EXPECT_EQ(requests[1].body, R"({"label":"Halvorine for Mac","pairing_code":"K7Q2",)"
                                R"("pairing_id":"pair-1","public_key":")" +
                                    public_key + R"("})");
    const auto point = base64::decode_standard(public_key);
    ASSERT_TRUE(point);
    ASSERT_EQ(point->size(), 65u);
    // The tag of an uncompressed point; two coordinates of 32 bytes follow, which makes 1 + 32 +
    // 32 = 65 bytes.
    EXPECT_EQ((*point)[0], 0x04);

    const auto link = stored_link();
    EXPECT_EQ(link.relayUrl, relay.url());
    EXPECT_EQ(link.deviceId, "mac-1");
    EXPECT_EQ(link.deviceToken, "token-1");
    EXPECT_EQ(link.routeId, "route-1");
    // An empty secret together with a pairing id and private key is what marks the link as
    // pending. The claim's watch id is kept, but without a secret it does not count as a linked
    // watch, so accountReady stays false below.
    EXPECT_EQ(link.sharedSecret, "");
    EXPECT_EQ(link.pairingId, "pair-1");
    ASSERT_TRUE(link.pairingPrivateKey);
    EXPECT_EQ(link.pairingPrivateKey->size(), 43u);
    EXPECT_EQ(link.watchDeviceId, "watch-0");
    EXPECT_TRUE(link.watches.empty());
    EXPECT_FALSE(link.accountBound);
    EXPECT_FALSE(account_link_status(data).accountReady);
  }
}

// An expiry of any other type or sign is ignored, not reported as an error. Zero is a real value
// and is kept. The largest 64-bit number must survive exactly, which it would not if it passed
// through a double.
TEST_F(PairingTest, CreatePairingTakesOnlyANonNegativeIntegerExpiry) {
  relay.respond("POST", "/v1/pair/claim", 200, kCreateClaimReply);
  struct Case {
    const char* expires_at;  // JSON text, or nullptr for none
    std::optional<std::uint64_t> kept;
  };
  const Case cases[] = {
      {nullptr, std::nullopt},
      {"-5", std::nullopt},
      {"12.5", std::nullopt},
      {"\"1900000000\"", std::nullopt},
      {"null", std::nullopt},
      {"0", 0},
      {"18446744073709551615", 18446744073709551615ull},
  };
  for (const auto& c : cases) {
    std::string start = R"({"pairing_id":"p","route_id":"r","pairing_code":"c")";
    if (c.expires_at != nullptr) {
      start += std::string(R"(,"expires_at":)") + c.expires_at;
    }
    relay.respond("POST", "/v1/pair/start", 200, start + "}");
    const auto before = now();
    auto bundle = create_pairing(data, relay.url());
    const auto after = now();
    ASSERT_TRUE(bundle) << bundle.error();
    const auto label = c.expires_at ? c.expires_at : "absent";
    if (c.kept) {
      EXPECT_EQ(bundle->expiresAt, *c.kept) << label;
    } else {
      // The fallback is the current time plus 600. With clock readings of 1000 before and 1001
      // after the call, 1600 and 1601 are both accepted.
      EXPECT_GE(bundle->expiresAt, before + 600) << label;
      EXPECT_LE(bundle->expiresAt, after + 600) << label;
    }
  }
}

TEST_F(PairingTest, CreatePairingFailuresSaveNothing) {
  struct Case {
    const char* name;
    FakeReply start;
    FakeReply claim;
    std::string error;
    // 1 means that the start reply ended the attempt before a claim was sent; 2 means that the
    // claim itself failed.
    std::size_t requests;
  };
  const FakeReply good_start = answer(200, kStartReply);
  const FakeReply good_claim = answer(200, kCreateClaimReply);
  // The status is judged before the body, so a 500 fails even though its body is a complete start
  // reply. A field of the wrong type counts as missing, and so does the pairing id when the body
  // is an array. For a refused claim the error names the status, not the relay's own text.
  const Case cases[] = {
      {"start not found", answer(404, ""), good_claim, "Relay returned 404 Not Found", 1},
      {"start refused with JSON", answer(500, kStartReply), good_claim,
       "Relay returned 500 Internal Server Error", 1},
      {"start not JSON", answer(200, "<html>"), good_claim, kNotJson, 1},
      {"start not an object", answer(200, "[]"), good_claim, "Missing pairing ID", 1},
      {"no pairing id", answer(200, R"({"route_id":"r","pairing_code":"c"})"), good_claim,
       "Missing pairing ID", 1},
      {"numeric route id", answer(200, R"({"pairing_id":"p","route_id":7,"pairing_code":"c"})"),
       good_claim, "Missing route ID", 1},
      {"no pairing code", answer(200, R"({"pairing_id":"p","route_id":"r","pairing_code":null})"),
       good_claim, "Missing pairing code", 1},
      {"claim conflict", good_start, answer(409, R"({"error":"taken"})"),
       "Could not register this computer: 409 Conflict", 2},
      {"claim not JSON", good_start, answer(200, "<html>"), kNotJson, 2},
      {"no device id", good_start, answer(200, R"({"device_token":"t"})"),
       "Missing computer device ID", 2},
      {"numeric device token", good_start, answer(200, R"({"device_id":"m","device_token":5})"),
       "Missing computer device token", 2},
  };
  for (const auto& c : cases) {
    relay.respond("POST", "/v1/pair/start", c.start);
    relay.respond("POST", "/v1/pair/claim", c.claim);
    relay.clear_requests();
    auto bundle = create_pairing(data, relay.url());
    ASSERT_FALSE(bundle) << c.name;
    EXPECT_EQ(bundle.error(), c.error) << c.name;
    EXPECT_EQ(relay.requests().size(), c.requests) << c.name;
    EXPECT_EQ(secrets->writes(), 0) << c.name;
  }
}

TEST_F(PairingTest, CreatePairingReportsTheClientAndKeychainErrors) {
  auto unreachable = create_pairing(data, "http://127.0.0.1:1");
  ASSERT_FALSE(unreachable);
  EXPECT_FALSE(unreachable.error().empty());
  EXPECT_EQ(secrets->writes(), 0);

  relay.respond("POST", "/v1/pair/start", 200, kStartReply);
  relay.respond("POST", "/v1/pair/claim", 200, kCreateClaimReply);
  // Both replies are good, so saving the link is the step that fails.
  secrets->fail_with("The keyring is locked");
  auto locked = create_pairing(data, relay.url());
  ASSERT_FALSE(locked);
  EXPECT_EQ(locked.error(), "The keyring is locked");
}

// --- claim_account_pairing -------------------------------------------------------------------

TEST_F(PairingTest, ClaimAccountPairingSavesABoundPendingLink) {
  // A complete link with a watch of its own, to show that the claim replaces it as a whole and
  // carries nothing over.
  RelayLink earlier;
  earlier.relayUrl = "https://old";
  earlier.deviceId = "old-mac";
  earlier.deviceToken = "old-token";
  earlier.watches = {{"old-watch", "Old", "secret", 5}};
  earlier.accountBound = true;
  store(earlier);

  relay.respond("POST", "/v1/pair/claim", 200, kAccountClaimReply);
  const auto before = now();
  // The id and code are sent as typed.
  auto bundle = claim_account_pairing(data, relay.url() + "//", " pair 9 ", "ab-c");
  const auto after = now();
  ASSERT_TRUE(bundle) << bundle.error();
  EXPECT_EQ(bundle->pairingId, " pair 9 ");
  EXPECT_EQ(bundle->routeId, "route-2");
  EXPECT_EQ(bundle->pairingCode, "ab-c");
  EXPECT_EQ(bundle->sharedSecret, "");
  EXPECT_EQ(bundle->qrPayload, relay.url() + "/pair");
  // The reply has no expiry, so the bundle gets the current time plus 600.
  EXPECT_GE(bundle->expiresAt, before + 600);
  EXPECT_LE(bundle->expiresAt, after + 600);
  EXPECT_EQ(bundle->macDeviceId, "mac-2");

  const auto requests = relay.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/v1/pair/claim");
  EXPECT_FALSE(carries_credentials(requests[0]));
  const auto claim = json::parse(requests[0].body);
  ASSERT_TRUE(claim);
  EXPECT_EQ((*claim)["label"], "Halvorine for Mac");
  EXPECT_EQ((*claim)["pairing_id"], " pair 9 ");
  EXPECT_EQ((*claim)["pairing_code"], "ab-c");

  const auto link = stored_link();
  EXPECT_EQ(link.relayUrl, relay.url());
  EXPECT_EQ(link.deviceId, "mac-2");
  EXPECT_EQ(link.deviceToken, "token-2");
  EXPECT_EQ(link.routeId, "route-2");
  EXPECT_EQ(link.sharedSecret, "");
  EXPECT_EQ(link.pairingId, " pair 9 ");
  EXPECT_TRUE(link.pairingPrivateKey);
  EXPECT_EQ(link.watchDeviceId, std::nullopt);
  EXPECT_TRUE(link.watches.empty());
  EXPECT_TRUE(link.accountBound);
}

TEST_F(PairingTest, ClaimAccountPairingFailuresLeaveTheStoredLinkAlone) {
  RelayLink earlier;
  earlier.relayUrl = "https://old";
  earlier.deviceId = "old-mac";
  earlier.deviceToken = "old-token";
  store(earlier);
  const auto item = stored_item();

  struct Case {
    FakeReply claim;
    std::string error;
  };
  // A refused claim gives one fixed message whatever the body holds, even if it is not JSON. An
  // accepted one is checked for route id, then device id, then token, and false does not pass as a
  // token.
  const Case cases[] = {
      {answer(404, R"({"error":"No such pairing"})"), "The pairing code is invalid or expired"},
      {answer(500, "<html>"), "The pairing code is invalid or expired"},
      {answer(200, "<html>"), kNotJson},
      {answer(200, R"({"device_id":"m","device_token":"t"})"), "Missing route ID"},
      {answer(200, R"({"route_id":"r","device_token":"t"})"), "Missing device ID"},
      {answer(200, R"({"route_id":"r","device_id":"m","device_token":false})"),
       "Missing device token"},
  };
  for (const auto& c : cases) {
    relay.respond("POST", "/v1/pair/claim", c.claim);
    auto bundle = claim_account_pairing(data, relay.url(), "p", "c");
    ASSERT_FALSE(bundle) << c.error;
    EXPECT_EQ(bundle.error(), c.error);
    EXPECT_EQ(stored_item(), item) << c.error;
  }
}

// --- finalize_pairing ------------------------------------------------------------------------

class FinalizePairingTest : public PairingTest {
 protected:
  // Builds the pending link directly instead of calling create_pairing, so that the test keeps the
  // Mac's public key, which the saved link does not hold. The watch id "from-claim" differs from
  // those in the status replies, to show which one ends up in the link.
  void SetUp() override {
    auto pair = platform::p256_generate();
    ASSERT_TRUE(pair) << pair.error();
    mac_public_key = encode_public_key(*pair);
    pending.relayUrl = relay.url();
    pending.deviceId = "mac-1";
    pending.deviceToken = "token-1";
    pending.routeId = "route-1";
    pending.pairingId = "pair-1";
    pending.pairingPrivateKey = encode_private_scalar(*pair);
    pending.watchDeviceId = "from-claim";
    pending.accountBound = true;
    store(pending);
  }

  void answer_status(int status, const json::Json& body) {
    // The reply text is made here and captured by value, because the handler runs later, when body
    // may no longer exist. The prefix match answers for whatever pairing id is asked about; other
    // paths get no reply from this handler.
    relay.set_handler([status, text = json::dump(body)](const RecordedRequest& request) {
      return request.path.starts_with("/v1/pair/status/")
                 ? std::optional<FakeReply>(answer(status, text))
                 : std::nullopt;
    });
  }

  std::string mac_public_key;
  RelayLink pending;
};

TEST_F(FinalizePairingTest, CompletesWithTheKeyTheWatchPosted) {
  struct Case {
    int status;
    bool compressed;
  };
  // The status code is not examined: a 500 with a key completes the pairing too.
  for (const auto& c : {Case{200, false}, Case{200, true}, Case{500, false}}) {
    // The pass before this one stored a finished link, so the pending one is put back.
    store(pending);
    relay.clear_requests();
    const auto watch = WatchKeys::generate();
    // A compressed point carries one coordinate and a sign in 33 bytes. It has to give the same
    // secret as the full form.
    answer_status(c.status, {{"watch_public_key",
                              c.compressed ? watch.public_key_compressed : watch.public_key},
                             {"watch_device_id", "watch-1"}});
    const auto before = now();
    auto finished = finalize_pairing(data, pending);
    const auto after = now();
    ASSERT_TRUE(finished) << finished.error();

    const auto requests = relay.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, "/v1/pair/status/pair-1");
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer token-1");
    EXPECT_EQ(requests[0].header("X-Halvorine-Device"), "mac-1");

    // Computed on the watch's side from the Mac's public key; it equals the Mac's result only if
    // both used matching keys.
    const std::string expected_secret = watch.derive(mac_public_key);
    ASSERT_EQ(expected_secret.size(), 43u);
    EXPECT_EQ(finished->sharedSecret, expected_secret);
    EXPECT_EQ(finished->pairingId, std::nullopt);
    EXPECT_EQ(finished->pairingPrivateKey, std::nullopt);
    EXPECT_EQ(finished->watchDeviceId, "watch-1");
    ASSERT_EQ(finished->watches.size(), 1u);
    EXPECT_EQ(finished->watches[0].deviceId, "watch-1");
    EXPECT_EQ(finished->watches[0].label, "Pebble");
    EXPECT_EQ(finished->watches[0].sharedSecret, expected_secret);
    EXPECT_GE(finished->watches[0].linkedAt, before);
    EXPECT_LE(finished->watches[0].linkedAt, after);
    EXPECT_EQ(finished->deviceToken, "token-1");
    EXPECT_EQ(finished->accountBound, true);
    EXPECT_EQ(stored_link(), *finished);
    EXPECT_TRUE(account_link_status(data).accountReady);
  }
}

// The numeric id counts as missing. The secret is derived and saved all the same, but with no
// watch to attach it to, the list stays empty and the account is not ready.
TEST_F(FinalizePairingTest, AKeyWithoutAWatchIdCompletesWithoutLinkingAWatch) {
  const auto watch = WatchKeys::generate();
  answer_status(200, {{"watch_public_key", watch.public_key}, {"watch_device_id", 42}});
  auto finished = finalize_pairing(data, pending);
  ASSERT_TRUE(finished) << finished.error();
  EXPECT_EQ(finished->sharedSecret, watch.derive(mac_public_key));
  EXPECT_EQ(finished->watchDeviceId, std::nullopt);  // the claim's id is dropped as well
  EXPECT_TRUE(finished->watches.empty());
  EXPECT_EQ(stored_link(), *finished);
  EXPECT_FALSE(account_link_status(data).accountReady);

  // Nothing is pending any more: later cycles wait without asking the relay.
  relay.clear_requests();
  auto again = finalize_pairing(data, *finished);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), kPairingWaitsForWatch);
  EXPECT_TRUE(relay.requests().empty());
}

// A watch is recognized in either shape: an entry in the list, or a shared secret together with a
// watch id. This is decided first, since both links still have their pairing id and private key
// and yet send no request.
TEST_F(FinalizePairingTest, ALinkThatHasAWatchComesBackUnchangedWithoutARequest) {
  auto listed = pending;
  listed.watches = {{"w", "Wrist", "s", 3}};
  auto single = pending;
  single.sharedSecret = "secret";
  single.watchDeviceId = "w";
  for (const auto& link : {listed, single}) {
    auto result = finalize_pairing(data, link);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, link);
  }
  EXPECT_TRUE(relay.requests().empty());
  EXPECT_EQ(secrets->writes(), 1);  // only the fixture's own save
}

TEST_F(FinalizePairingTest, FailuresLeaveThePendingLinkStored) {
  const auto item = stored_item();
  const auto watch = WatchKeys::generate();
  auto hybrid = base64::decode_standard(watch.public_key);
  ASSERT_TRUE(hybrid);
  (*hybrid)[0] = 0x06;  // OpenSSL would read this "hybrid" form as the same point
  // The length and the tag are right, but the coordinates do not satisfy the curve equation, so
  // only a check of the point itself can refuse this key.
  Bytes off_curve(65, 0x01);
  off_curve[0] = 0x04;

  auto no_pairing = pending;
  no_pairing.pairingId.reset();
  auto no_key = pending;
  no_key.pairingPrivateKey.reset();
  // The stored key is Base64 without padding, so one added "=" must make decoding fail.
  auto padded_key = pending;
  padded_key.pairingPrivateKey = *pending.pairingPrivateKey + "=";
  // Zero is outside the range of valid private scalars. It still decodes to 32 bytes, so the error
  // comes from the key agreement, after the relay has been asked.
  auto zero_key = pending;
  zero_key.pairingPrivateKey = base64::encode_url_safe(Bytes(32, 0));

  struct Case {
    const char* name;
    RelayLink link;
    std::optional<std::string> status_body;  // nullopt: the relay must not be asked
    std::string error;
  };
  const auto key_reply = [](const std::string& key) {
    return json::dump({{"watch_public_key", key}, {"watch_device_id", "watch-1"}});
  };
  // The rows follow the order of the checks. The pairing id and the private key's presence and
  // encoding are checked before the request; after it come the JSON, the presence of a watch key,
  // its Base64 form and finally the key agreement. The two waiting errors differ: one means that
  // no pairing is pending, the other that the relay was asked and has no usable watch key yet.
  const Case cases[] = {
      {"no pairing id", no_pairing, std::nullopt, kPairingWaitsForWatch},
      {"no private key", no_key, std::nullopt, "Missing pairing key"},
      {"padded private key", padded_key, std::nullopt,
       base64::decode_url_safe(*padded_key.pairingPrivateKey).error()},
      {"status not JSON", pending, "Bad Gateway", kNotJson},
      {"no watch key yet", pending, R"({"watch_device_id":"watch-1"})", kPairingWaitsForWatchCode},
      {"empty watch key", pending, key_reply(""), kPairingWaitsForWatchCode},
      {"numeric watch key", pending, R"({"watch_public_key":7})", kPairingWaitsForWatchCode},
      {"watch key not Base64", pending, key_reply("not*base64"),
       base64::decode_standard("not*base64").error()},
      {"hybrid watch key", pending, key_reply(base64::encode_standard(*hybrid)), "crypto error"},
      {"point off the curve", pending, key_reply(base64::encode_standard(off_curve)),
       "crypto error"},
      {"zero private scalar", zero_key, key_reply(watch.public_key), "crypto error"},
  };
  for (const auto& c : cases) {
    relay.clear_requests();
    relay.set_handler([body = c.status_body.value_or("{}")](const RecordedRequest&) {
      return std::optional<FakeReply>(answer(200, body));
    });
    auto result = finalize_pairing(data, c.link);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), c.error) << c.name;
    EXPECT_EQ(relay.requests().size(), c.status_body ? 1u : 0u) << c.name;
    EXPECT_EQ(stored_item(), item) << c.name;
  }
}

TEST_F(FinalizePairingTest, ReportsTheClientAndKeychainErrors) {
  auto unreachable = pending;
  unreachable.relayUrl = "http://127.0.0.1:1";
  auto failed = finalize_pairing(data, unreachable);
  ASSERT_FALSE(failed);
  EXPECT_FALSE(failed.error().empty());

  const auto watch = WatchKeys::generate();
  answer_status(200, {{"watch_public_key", watch.public_key}, {"watch_device_id", "watch-1"}});
  secrets->fail_with("The keyring is locked");
  auto locked = finalize_pairing(data, pending);
  ASSERT_FALSE(locked);
  EXPECT_EQ(locked.error(), "The keyring is locked");
  // The failure applies to reads as well, so it has to be lifted before the link can be checked.
  secrets->fail_with(std::nullopt);
  // The pending link keeps its private key, so a later call can still finish the pairing.
  EXPECT_EQ(stored_link(), pending);
}

TEST_F(FinalizePairingTest, ThePairingIdIsOnePathSegment) {
  struct Case {
    const char* id;
    const char* path;
  };
  // Letters, digits, "-", "_", "." and "~" stay as they are, and the other characters here are
  // percent-encoded. Without that, the slashes, "?" and "#" in the second id would lead the
  // request, with the Mac's credentials, to another path. An id of just ".." has its dots encoded
  // too, because such a segment would mean one level up.
  const Case cases[] = {
      {"Pair-9_a.b~c", "/v1/pair/status/Pair-9_a.b~c"},
      {"../../v1/memory?x=1#y", "/v1/pair/status/..%2F..%2Fv1%2Fmemory%3Fx%3D1%23y"},
      {"..", "/v1/pair/status/%2E%2E"},
      {"a b%", "/v1/pair/status/a%20b%25"},
  };
  // An empty object has no watch key, so the calls end in an error; the test ignores it and looks
  // at the path alone.
  answer_status(200, json::Json::object());
  for (const auto& c : cases) {
    relay.clear_requests();
    auto link = pending;
    link.pairingId = c.id;
    (void)finalize_pairing(data, link);
    const auto requests = relay.requests();
    ASSERT_EQ(requests.size(), 1u) << c.id;
    EXPECT_EQ(requests[0].path, c.path);
  }
}

}  // namespace
}  // namespace halvorine::relay

// Pairing and linking a watch by code, end to end through halvorine-driver with the real
// keychain and HTTP client against the fake relay. Needs the test session of
// scripts/with-test-session.sh.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include "common/json.h"
#include "config/build_settings.h"
#include "data/local_data.h"
#include "data/relay_link.h"
#include "platform/secret_store.h"
#include "relay/pairing.h"
#include "support/driver_process.h"
#include "support/fake_relay.h"
#include "support/temp_dir.h"
#include "support/test_keyring.h"
#include "support/watch_crypto.h"

namespace halvorine {
namespace {

using test_support::answer;
using test_support::DriverProcess;
using test_support::FakeRelay;
using test_support::FakeReply;
using test_support::RecordedRequest;
using test_support::WatchKeys;

// Drives the driver's linking and pairing commands and checks three views of each result: the
// driver's answer, the requests the fake relay recorded and the link left in the keychain. The
// driver and the test process share that keychain item, so the fixture clears it around each test.
// The tests play the watch with generated keys: the public key the Mac posted, read here from the
// request body, is combined with the watch's own key to derive the secret that the stored link
// must hold. A body that does not parse or has no key gives an empty string.
std::string public_key_of(const RecordedRequest& request) {
  auto body = json::parse(request.body);
  return body && body->contains("public_key") ? (*body)["public_key"].get<std::string>() : "";
}

class DriverPairingTest : public ::testing::Test {
 protected:
  // GTEST_SKIP returns from SetUp and keeps the test body from running, so no driver is started
  // without a usable keychain. TearDown still runs after a skip.
  void SetUp() override {
    if (const auto reason = test_support::keyring_unavailable_reason(); !reason.empty()) {
      GTEST_SKIP() << reason;
    }
    clear_relay_link();
  }
  void TearDown() override { clear_relay_link(); }

  static void clear_relay_link() {
    test_support::clear_with_secret_tool(build_settings::kIdentifier, "relay-link");
  }

  // A temporary data home separates the driver's files from the user's, but not its keychain
  // items. That is why the link needs clearing as well.
  std::map<std::string, std::string> environment() const {
    return {{"XDG_DATA_HOME", data_home.path().string()}};
  }

  // The link as the driver left it in the session's keychain.
  RelayLink keychain_link() {
    // ASSERT macros cannot be used in a function that returns a value, so a failed read is
    // recorded with EXPECT and an empty link is returned. The caller's size checks on the watches
    // then stop the test before an index is used.
    auto link = relay_link(keychain);
    EXPECT_TRUE(link) << link.error();
    return link ? *link : RelayLink{};
  }

  // Declared before the keychain because members are initialised in this order and the keychain's
  // initialiser uses this path.
  testing::TempDir data_home;
  LocalData keychain{data_home.path(),
                     std::shared_ptr<platform::SecretStore>(
                         platform::make_system_secret_store(build_settings::kIdentifier))};
  FakeRelay relay;
};

TEST_F(DriverPairingTest, LinkPebbleCodeRegistersThenReusesThenRegistersAgain) {
  const WatchKeys first = WatchKeys::generate();
  const WatchKeys second = WatchKeys::generate();
  const WatchKeys third = WatchKeys::generate();
  // Guards memory_status, which the handler reads while serving the driver and the test changes
  // between two calls.
  std::mutex mutex;
  int memory_status = 200;
  relay.set_handler([&](const RecordedRequest& request) -> std::optional<FakeReply> {
    std::lock_guard lock(mutex);
    // The status of this answer decides what the driver does with a stored link: 200 makes it
    // reuse the credentials, 401 makes it register again.
    if (request.path == "/v1/memory") {
      return answer(memory_status, R"({"memory":""})");
    }
    if (request.path != "/v1/quick-link/claim") {
      return std::nullopt;
    }
    const auto body = json::parse(request.body);
    const std::string code = body ? (*body)["link_code"].get<std::string>() : "";
    // Every id in the reply is built from the code, so WATCH002 offers pebble-WATCH002,
    // mac-WATCH002 and token-WATCH002. A link that still says mac-WATCH001 afterwards therefore
    // shows that the stored identity was kept. A code other than the first two gets the third key
    // pair.
    const auto& keys = code == "WATCH001" ? first : code == "WATCH002" ? second : third;
    json::Json reply = {{"watch_public_key", keys.public_key},
                        {"watch_device_id", "pebble-" + code},
                        {"device_id", "mac-" + code},
                        {"device_token", "token-" + code}};
    // Only the first watch gets a label from the relay. The second is sent without one, to reach
    // the fallback label checked further down.
    if (code == "WATCH001") {
      reply["watch_label"] = "Time 2";
    }
    return answer(200, json::dump(reply));
  });

  DriverProcess driver(environment());
  const auto refused =
      driver.call("link_pebble_code", {{"relayUrl", relay.url()}, {"linkCode", "WATCH-01"}});
  // The code has eight characters, so its length is right and the hyphen is what gets it refused.
  // The empty request list shows that this is decided before the relay is contacted.
  EXPECT_EQ(refused["error"], "Enter the eight-character code shown on Pebble");
  EXPECT_TRUE(relay.requests().empty());

  // No link yet: the Mac registers with the claim alone.
  const auto registered = driver.call(
      "link_pebble_code", {{"relayUrl", relay.url() + "/"}, {"linkCode", " watch001 "}});
  ASSERT_TRUE(registered.contains("ok")) << registered.dump();
  EXPECT_EQ(registered["ok"]["accountReady"], true);
  EXPECT_EQ(registered["ok"]["watchCount"], 1);
  // The relay sends this label only for exactly WATCH001, so it also proves that the typed "
  // watch001 " was trimmed and put in upper case.
  EXPECT_EQ(json::dump(registered["ok"]["watches"][0]["label"]), "\"Time 2\"");
  // The secret belongs in the keychain and must not travel in the command's answer.
  EXPECT_FALSE(registered["ok"]["watches"][0].contains("sharedSecret"));
  auto requests = relay.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("Authorization"), std::nullopt);
  // The watch's private half and the Mac's posted public key must give the same secret that the
  // driver stored. The value is kept, as linking a second watch must not change it.
  const auto first_secret = first.derive(public_key_of(requests[0]));
  auto link = keychain_link();
  // The address was given with a trailing slash and is stored without it.
  EXPECT_EQ(link.relayUrl, relay.url());
  EXPECT_EQ(link.deviceId, "mac-WATCH001");
  ASSERT_EQ(link.watches.size(), 1u);
  EXPECT_EQ(link.watches[0].sharedSecret, first_secret);

  // The stored credentials pass the test: the second watch joins the first.
  relay.clear_requests();
  const auto reused =
      driver.call("link_pebble_code", {{"relayUrl", relay.url()}, {"linkCode", "WATCH002"}});
  ASSERT_TRUE(reused.contains("ok")) << reused.dump();
  EXPECT_EQ(reused["ok"]["watchCount"], 2);
  requests = relay.requests();
  // Reuse costs two requests: the probe of the stored credentials, then the claim, which carries
  // them as bearer token and device header.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "/v1/memory");
  EXPECT_EQ(requests[1].header("Authorization"), "Bearer token-WATCH001");
  EXPECT_EQ(requests[1].header("X-Halvorine-Device"), "mac-WATCH001");
  link = keychain_link();
  // The claim's reply offered mac-WATCH002, which must not replace the identity that the first
  // watch was linked under.
  EXPECT_EQ(link.deviceId, "mac-WATCH001");
  ASSERT_EQ(link.watches.size(), 2u);
  EXPECT_EQ(link.watches[0].sharedSecret, first_secret);
  EXPECT_EQ(link.watches[1].deviceId, "pebble-WATCH002");
  // The reply had no watch_label, so the default name is stored.
  EXPECT_EQ(link.watches[1].label, "Pebble");
  EXPECT_EQ(link.watches[1].sharedSecret, second.derive(public_key_of(requests[1])));
  // The link's own secret stays that of the first watch when another one joins.
  EXPECT_EQ(link.sharedSecret, first_secret);

  // The relay no longer knows the Mac: it registers anew and keeps only the new watch.
  {
    std::lock_guard lock(mutex);
    memory_status = 401;
  }
  relay.clear_requests();
  const auto replaced =
      driver.call("link_pebble_code", {{"relayUrl", relay.url()}, {"linkCode", "WATCH003"}});
  ASSERT_TRUE(replaced.contains("ok")) << replaced.dump();
  EXPECT_EQ(replaced["ok"]["watchCount"], 1);
  requests = relay.requests();
  ASSERT_EQ(requests.size(), 2u);
  // The probe was refused with 401, so the claim that follows must not carry the rejected token.
  EXPECT_EQ(requests[1].header("Authorization"), std::nullopt);
  link = keychain_link();
  EXPECT_EQ(link.deviceId, "mac-WATCH003");
  ASSERT_EQ(link.watches.size(), 1u);
  EXPECT_EQ(link.watches[0].sharedSecret, third.derive(public_key_of(requests[1])));

  const auto status = driver.call("account_link_status");
  // The whole answers are compared: a later status call must describe the link just as the linking
  // command did.
  EXPECT_EQ(status["ok"], replaced["ok"]);
}

TEST_F(DriverPairingTest, PairingIsStartedClaimedAndFinished) {
  // The two replies name different routes, so an answer shows which request it was built from.
  // create_pairing must report route-1 from the start but mac-1 from the claim, which means that
  // it sends both.
  relay.respond("POST", "/v1/pair/start", 200,
                R"({"pairing_id":"pair-1","route_id":"route-1","pairing_code":"K7Q2"})");
  relay.respond("POST", "/v1/pair/claim", 200,
                R"({"route_id":"route-2","device_id":"mac-1","device_token":"token-1"})");
  DriverProcess driver(environment());

  const auto created = driver.call("create_pairing", {{"relayUrl", relay.url() + "//"}});
  ASSERT_TRUE(created.contains("ok")) << created.dump();
  EXPECT_EQ(created["ok"]["pairingId"], "pair-1");
  EXPECT_EQ(created["ok"]["routeId"], "route-1");
  // Both trailing slashes of the given address are gone, otherwise the payload would hold a run of
  // slashes before "pair".
  EXPECT_EQ(created["ok"]["qrPayload"], relay.url() + "/pair");
  EXPECT_EQ(created["ok"]["macDeviceId"], "mac-1");
  auto link = keychain_link();
  // A pairing made by create_pairing is not bound to an account; claim_account_pairing below is
  // what sets this flag.
  EXPECT_FALSE(link.accountBound);
  EXPECT_EQ(link.pairingId, "pair-1");

  const auto claimed =
      driver.call("claim_account_pairing",
                  {{"relayUrl", relay.url()}, {"pairingId", "pair-9"}, {"pairingCode", "Z1"}});
  ASSERT_TRUE(claimed.contains("ok")) << claimed.dump();
  // The pairing id and code are the caller's own values, while the route comes from the relay's
  // reply.
  EXPECT_EQ(claimed["ok"]["pairingId"], "pair-9");
  EXPECT_EQ(claimed["ok"]["routeId"], "route-2");
  EXPECT_EQ(claimed["ok"]["pairingCode"], "Z1");
  // No secret can exist before the watch's public key is known. That is why the status below is
  // not ready although the link is already bound.
  EXPECT_EQ(claimed["ok"]["sharedSecret"], "");
  link = keychain_link();
  EXPECT_TRUE(link.accountBound);
  EXPECT_EQ(link.pairingId, "pair-9");
  EXPECT_EQ(driver.call("account_link_status")["ok"]["accountReady"], false);

  // The watch side posts its key; finishing makes the link ready for the driver too.
  const auto claims = relay.requests();
  // This snapshot is taken before the pairing is finished, so its last entry is the claim for
  // pair-9, whose public key the secret depends on. A later snapshot would end with the status
  // request instead.
  ASSERT_FALSE(claims.empty());
  const WatchKeys watch = WatchKeys::generate();
  relay.respond(
      "GET", "/v1/pair/status/pair-9", 200,
      json::dump({{"watch_public_key", watch.public_key}, {"watch_device_id", "pebble-9"}}));
  // Finishing runs in the test process and writes through its own keychain handle. The running
  // driver must see the change at its next status call, without a restart.
  auto finished = relay::finalize_pairing(keychain, link);
  ASSERT_TRUE(finished) << finished.error();
  EXPECT_EQ(finished->sharedSecret, watch.derive(public_key_of(claims.back())));
  const auto status = driver.call("account_link_status");
  EXPECT_EQ(status["ok"]["accountReady"], true);
  EXPECT_EQ(status["ok"]["watches"][0]["deviceId"], "pebble-9");

  const auto missing =
      driver.call("claim_account_pairing", {{"relayUrl", relay.url()}, {"pairingId", "p"}});
  EXPECT_EQ(missing["error"],
            "invalid args `pairingCode` for command `claim_account_pairing`: command "
            "claim_account_pairing missing required key pairingCode");
}

}  // namespace
}  // namespace halvorine

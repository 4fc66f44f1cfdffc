/*
 * Checks how a relay link yields its list of watches and its account status, then how the link is
 * kept in a secret store. The first test works on plain values; the second drives save and load
 * through LocalData with an in-memory store, which it also changes directly to imitate damage and
 * failure. Loading reports an error for a missing, damaged or unreadable link, whereas the status
 * falls back to its default value for the first two.
 */
#include "data/relay_link.h"

#include <gtest/gtest.h>

#include "support/memory_secret_store.h"

namespace halvorine {
namespace {

// Has no watch in either form, so it is not ready as it stands; tests add watches or remove one
// condition at a time.
RelayLink bound_link() {
  RelayLink link;
  link.relayUrl = "https://relay";
  link.deviceId = "mac";
  link.deviceToken = "token";
  link.routeId = "route";
  link.accountBound = true;
  return link;
}

TEST(LinkedWatchesTest, SingleWatchFormAndReadiness) {
  struct Case {
    const char* name;
    RelayLink link;
    std::size_t watches;
    bool ready;
  };
  auto legacy = bound_link();
  legacy.sharedSecret = "secret";
  legacy.watchDeviceId = "watch";
  // Copied after the secret and watch id are set, so each variant differs from the complete link
  // in one field.
  auto legacy_without_secret = legacy;
  legacy_without_secret.sharedSecret.clear();
  // The id is present but empty, which still counts as one watch: presence decides, not content.
  auto legacy_empty_id = legacy;
  legacy_empty_id.watchDeviceId = "";
  auto listed = bound_link();
  listed.watches = {{"w1", "One", "s1", 5}, {"w2", "Two", "s2", 6}};
  auto listed_without_token = listed;
  listed_without_token.deviceToken.clear();
  auto listed_unbound = listed;
  listed_unbound.accountBound = false;

  // Ready needs a device token, a bound account and at least one watch. Losing the token or the
  // binding leaves the count at 2 and changes only the readiness.
  const Case cases[] = {
      {"legacy", legacy, 1, true},
      {"legacy without secret", legacy_without_secret, 0, false},
      {"legacy with empty watch id", legacy_empty_id, 1, true},
      {"listed", listed, 2, true},
      {"listed without token", listed_without_token, 2, false},
      {"listed unbound", listed_unbound, 2, false},
      {"no watches", bound_link(), 0, false},
  };
  for (const auto& c : cases) {
    const auto status = account_link_status_value(c.link);
    EXPECT_EQ(status.watchCount, c.watches) << c.name;
    EXPECT_EQ(status.watches.size(), c.watches) << c.name;
    EXPECT_EQ(status.accountReady, c.ready) << c.name;
  }
  // The single-watch form carries no label or link time, so the result has a fixed label and 0.
  EXPECT_EQ(linked_watches(legacy), (std::vector<LinkedWatch>{{"watch", "Pebble", "secret", 0}}));
  // The status lists the watches without their shared secrets.
  EXPECT_EQ(json::write_compact(account_link_status_value(listed)),
            R"({"accountReady":true,"watchCount":2,"watches":[{"deviceId":"w1","label":"One",)"
            R"("linkedAt":5},{"deviceId":"w2","label":"Two","linkedAt":6}]})");
  EXPECT_EQ(account_link_status_value(std::nullopt), AccountLinkStatus{});
}

TEST(RelayLinkStoreTest, RoundTripAndFailures) {
  // Kept as a shared pointer so the test can reach the same store that data uses.
  auto secrets = std::make_shared<testing::MemorySecretStore>();
  LocalData data(std::filesystem::path("/nonexistent"), secrets);

  auto missing = relay_link(data);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No paired relay link");
  EXPECT_EQ(account_link_status(data), AccountLinkStatus{});

  auto link = bound_link();
  link.pairingId = "pairing";
  link.watches = {{"w1", "One", "s1", 5}};
  ASSERT_TRUE(save_relay_link(data, link));
  EXPECT_EQ(*secrets->get(kRelayLinkAccount), json::write_compact(link));
  EXPECT_EQ(*relay_link(data), link);
  EXPECT_TRUE(account_link_status(data).accountReady);

  secrets->set(kRelayLinkAccount, R"({"deviceId":"d"})");
  auto damaged = relay_link(data);
  ASSERT_FALSE(damaged);
  // The position is that of the closing brace, the 16th character, where the object ends without
  // the field.
  EXPECT_EQ(damaged.error(), "missing field `relayUrl` at line 1 column 16");
  EXPECT_EQ(account_link_status(data), AccountLinkStatus{});

  // Affects reading and writing alike, and the store's own message comes through unchanged.
  secrets->fail_with("The keyring is locked");
  EXPECT_EQ(relay_link(data).error(), "The keyring is locked");
  EXPECT_FALSE(save_relay_link(data, link));
}

}  // namespace
}  // namespace halvorine

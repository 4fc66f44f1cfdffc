/*
 * Follows a reply from the Mac to a watch: it is sealed with that watch's secret, wrapped in a
 * JSON envelope and posted to a fake relay, whose recorded request is then opened as the watch
 * would. A failure at any of the tested steps must come back as an error value with nothing
 * recorded at the relay. The last test settles which HTTP statuses count as delivered.
 */
#include "relay/watch_post.h"

#include <gtest/gtest.h>

#include "relay/watch_side.h"

namespace halvorine::relay {
namespace {

using test_support::FakeRelay;

TEST(PostWatchReply, SealsForTheWatchAndPostsTheSortedEnvelope) {
  FakeRelay relay;
  relay.respond("POST", "/v1/envelopes", 202, "{}");
  const LinkedWatch watch{"watch-7", "Pebble", test_support::watch_secret(3), 1};
  const auto link = test_support::link_to(relay.url(), {watch});
  const json::Json reply = {{"reply", "Hallo — ✓"}, {"requestId", 12}, {"status", "ok"}};

  platform::HttpClient client;
  const auto status = post_watch_reply(client, link, watch, "reply-e1", reply);
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(*status, 202);

  const auto requests = relay.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, "/v1/envelopes");
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer token-1");
  EXPECT_EQ(requests[0].header("X-Halvorine-Device"), "mac-1");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  const auto opened = test_support::open_on_watch(watch.sharedSecret, requests[0]);
  EXPECT_EQ(opened.value, reply);
  EXPECT_EQ(opened.envelope["envelope_id"], "reply-e1");
  EXPECT_EQ(opened.envelope["recipient_id"], "watch-7");
  const std::string& body = requests[0].body;
  // The order is read from the raw body because parsing would lose it. The first key sits at
  // position 1, directly after the opening brace.
  const auto ciphertext = body.find("\"ciphertext\":");
  const auto envelope_id = body.find("\"envelope_id\":");
  const auto nonce = body.find("\"nonce\":");
  const auto recipient = body.find("\"recipient_id\":");
  EXPECT_EQ(ciphertext, 1u) << body;
  EXPECT_LT(ciphertext, envelope_id);
  EXPECT_LT(envelope_id, nonce);
  EXPECT_LT(nonce, recipient);
  EXPECT_EQ(opened.envelope.size(), 4u);
}

TEST(PostWatchReply, SealingAndSendingFailuresAreTheirTexts) {
  FakeRelay relay;
  // The extra "A" brings the secret from 43 to 44 characters, which still decode, but to 33 bytes.
  // The refusal is therefore about length.
  const LinkedWatch broken{"watch-1", "Pebble", test_support::watch_secret(1) + "A", 0};
  platform::HttpClient client;
  const auto unsealed =
      post_watch_reply(client, test_support::link_to(relay.url(), {broken}), broken, "e", {});
  EXPECT_EQ(unsealed, fail("Invalid pairing secret"));
  EXPECT_TRUE(relay.requests().empty());

  const LinkedWatch watch{"watch-1", "Pebble", test_support::watch_secret(1), 0};
  auto link = test_support::link_to("http://127.0.0.1:1", {watch});
  const auto unsent = post_watch_reply(client, link, watch, "e", {});
  ASSERT_FALSE(unsent);
  EXPECT_FALSE(unsent.error().empty());

  // The device token goes into the Authorization header, where a line break would start a second
  // header. The relay address is valid again, so the empty request list shows that nothing was
  // sent.
  link.deviceToken = "bad\r\nX-Injected: 1";
  link.relayUrl = relay.url();
  EXPECT_FALSE(post_watch_reply(client, link, watch, "e", {}));
  EXPECT_TRUE(relay.requests().empty());
}

TEST(RelayAccepted, SuccessOrAlreadyThere) {
  // The lists probe both ends of the 2xx range and both neighbours of 409.
  for (const long status : {200L, 201L, 204L, 299L, 409L}) {
    EXPECT_TRUE(relay_accepted(status)) << status;
  }
  for (const long status : {0L, 100L, 199L, 300L, 400L, 404L, 408L, 410L, 500L, 503L}) {
    EXPECT_FALSE(relay_accepted(status)) << status;
  }
}

}  // namespace
}  // namespace halvorine::relay

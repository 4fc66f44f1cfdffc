// Reply bodies from the relay: decoded, then read the way pairing, linking and the clock
// commands read them.
#include "common/response_json.h"
#include "fuzz_target.h"
#include "relay/clocks.h"
#include "relay/reply_fields.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halvorine;
  auto reply = decode_response_json(fuzz::as_text(data, size));
  if (!reply) {
    return 0;
  }
  for (const char* key : {"device_id", "device_token", "watch_public_key", "error"}) {
    if (auto text = relay::reply_text(*reply, key); text && text->size() > relay::kReplyTextLimit) {
      fuzz::found("a reply text over the limit was taken");
    }
  }
  (void)json::dump(relay::clock_sync_for_ui(*reply));
  (void)json::dump(relay::clock_item_for_ui(*reply));
  (void)json::dump(relay::clock_mutation_for_relay(*reply));
  return 0;
}

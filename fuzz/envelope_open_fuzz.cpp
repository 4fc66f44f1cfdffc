// Opening sealed envelopes from peers (watch requests) and from disk (the sealed stores).
#include "common/bytes.h"
#include "data/private_store.h"
#include "fuzz_target.h"
#include "relay/sealing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halvorine;
  const auto text = fuzz::as_text(data, size);
  // A fixed key: the input plays nonce and ciphertext, split at the first line break.
  static const std::string kSecret = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8";
  const auto split = text.find('\n');
  const auto nonce = text.substr(0, split);
  const auto ciphertext =
      split == std::string_view::npos ? std::string_view() : text.substr(split + 1);
  (void)relay::open_with_secret(kSecret, nonce, ciphertext);

  const Bytes key(32, 7);
  (void)decrypt_private_json(text, ByteView(key.data(), key.size()));
  return 0;
}

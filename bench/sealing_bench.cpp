// Sealing and opening one 1 KiB watch message. Floor: raw AES-256-GCM through OpenSSL's EVP
// interface with the key set once, only the nonce set per message.

#include <array>
#include <string>

#include <openssl/evp.h>

#include "common/base64.h"
#include "floor_timing.h"
#include "relay/sealing.h"

namespace halvorine::bench {
namespace {

const std::string kSecret = base64::encode_url_safe(Bytes(32, 0x42));

// A reply whose compact JSON text is exactly 1 KiB.
json::Json one_kib_message() {
  json::Json message = {{"reply", ""}};
  const std::size_t overhead = json::dump(message).size();
  message["reply"] = std::string(1024 - overhead, 'x');
  return message;
}

class RawGcm {
 public:
  RawGcm() : context_(EVP_CIPHER_CTX_new()) {
    const std::array<unsigned char, 32> key{};
    EVP_CipherInit_ex2(context_, EVP_aes_256_gcm(), key.data(), nullptr, 1, nullptr);
  }
  ~RawGcm() { EVP_CIPHER_CTX_free(context_); }
  RawGcm(const RawGcm&) = delete;
  RawGcm& operator=(const RawGcm&) = delete;

  // Seals (encrypting) or opens (decrypting and checking the tag) 1 KiB in place.
  void run(bool encrypting) {
    int written = 0;
    EVP_CipherInit_ex2(context_, nullptr, nullptr, nonce_.data(), encrypting ? 1 : 0, nullptr);
    EVP_CipherUpdate(context_, buffer_.data(), &written, buffer_.data(),
                     static_cast<int>(buffer_.size()));
    if (encrypting) {
      EVP_CipherFinal_ex(context_, buffer_.data() + written, &written);
      EVP_CIPHER_CTX_ctrl(context_, EVP_CTRL_AEAD_GET_TAG, 16, tag_.data());
    } else {
      EVP_CIPHER_CTX_ctrl(context_, EVP_CTRL_AEAD_SET_TAG, 16, tag_.data());
      benchmark::DoNotOptimize(EVP_CipherFinal_ex(context_, buffer_.data() + written, &written));
    }
    benchmark::DoNotOptimize(buffer_.data());
  }

 private:
  EVP_CIPHER_CTX* context_;
  std::array<unsigned char, 12> nonce_{};
  std::array<unsigned char, 16> tag_{};
  std::array<unsigned char, 1024> buffer_{};
};

// The floor is far below the clock's resolution: both sides are timed over batches.
constexpr int kBatch = 64;

template <class Work>
void against_raw_gcm(benchmark::State& state, Work&& work, bool encrypting) {
  RawGcm raw;
  measure_against_floor(
      state,
      [&] {
        for (int i = 0; i < kBatch; ++i) {
          work();
        }
      },
      [&] {
        for (int i = 0; i < kBatch; ++i) {
          raw.run(encrypting);
        }
      });
  state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_SealOneKiB(benchmark::State& state) {
  auto key = relay::SealingKey::from_secret(kSecret);
  const json::Json message = one_kib_message();
  against_raw_gcm(
      state, [&] { benchmark::DoNotOptimize(key->seal(message)); }, true);
}
BENCHMARK(BM_SealOneKiB)->UseManualTime();

void BM_OpenOneKiB(benchmark::State& state) {
  auto key = relay::SealingKey::from_secret(kSecret);
  const auto sealed = key->seal(one_kib_message());
  against_raw_gcm(
      state, [&] { benchmark::DoNotOptimize(key->open(sealed->nonce, sealed->ciphertext)); },
      false);
}
BENCHMARK(BM_OpenOneKiB)->UseManualTime();

// The same through the shared key's text, set up for the one message (job updates and quick
// actions are sent this way).
void BM_SealWithSecretText(benchmark::State& state) {
  const json::Json message = one_kib_message();
  against_raw_gcm(
      state, [&] { benchmark::DoNotOptimize(relay::seal_with_secret(kSecret, message)); }, true);
}
BENCHMARK(BM_SealWithSecretText)->UseManualTime();

void BM_OpenWithSecretText(benchmark::State& state) {
  const auto sealed = relay::seal_with_secret(kSecret, one_kib_message());
  against_raw_gcm(
      state,
      [&] {
        benchmark::DoNotOptimize(
            relay::open_with_secret(kSecret, sealed->nonce, sealed->ciphertext));
      },
      false);
}
BENCHMARK(BM_OpenWithSecretText)->UseManualTime();

}  // namespace
}  // namespace halvorine::bench

#include <benchmark/benchmark.h>

#include <string>

#include "common/base64.h"
#include "relay/sealing.h"

namespace halvorine::relay {
namespace {

const std::string kSecret = base64::encode_url_safe(Bytes(32, 0x42));

// A reply whose compact JSON text is exactly 1 KiB.
json::Json one_kib_message() {
  json::Json message = {{"reply", ""}};
  const std::size_t overhead = json::dump(message).size();
  message["reply"] = std::string(1024 - overhead, 'x');
  return message;
}

void BM_SealWithSecret(benchmark::State& state) {
  const json::Json message = one_kib_message();
  for (auto _ : state) {
    auto sealed = seal_with_secret(kSecret, message);
    benchmark::DoNotOptimize(sealed);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 1024);
}
BENCHMARK(BM_SealWithSecret);

void BM_OpenWithSecret(benchmark::State& state) {
  const auto sealed = seal_with_secret(kSecret, one_kib_message());
  if (!sealed) {
    state.SkipWithError(sealed.error().c_str());
    return;
  }
  for (auto _ : state) {
    auto opened = open_with_secret(kSecret, sealed->nonce, sealed->ciphertext);
    benchmark::DoNotOptimize(opened);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 1024);
}
BENCHMARK(BM_OpenWithSecret);

}  // namespace
}  // namespace halvorine::relay

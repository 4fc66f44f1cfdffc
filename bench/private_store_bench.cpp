// Saving and loading the sealed conversation store at a realistic size.

#include <benchmark/benchmark.h>

#include <filesystem>

#include "data/private_store.h"
#include "platform/uuid.h"
#include "support/memory_secret_store.h"

namespace {

using namespace halvorine;

// Ids are fresh UUIDs, so two stores never share them. With 20 messages each, a text is 200 + 9
// characters plus the digits of m: 210 for m = 5, 211 for m = 15.
ConversationStore make_store(int conversations, int messages_each) {
  ConversationStore store;
  for (int c = 0; c < conversations; ++c) {
    Conversation conversation{new_uuid_v4(), "Conversation " + std::to_string(c), 1700000000,
                              1700000000 + static_cast<std::uint64_t>(c), {}};
    for (int m = 0; m < messages_each; ++m) {
      conversation.messages.push_back({new_uuid_v4(), m % 2 ? "assistant" : "user",
                                       std::string(200, 'x') + " message " + std::to_string(m),
                                       1700000000, "completed", "mac", std::nullopt});
    }
    store.conversations.push_back(std::move(conversation));
  }
  return store;
}

struct Fixture {
  Fixture()
      : directory(std::filesystem::temp_directory_path() / ("halvorine-bench-" + new_uuid_v4())),
        data(directory, std::make_shared<testing::MemorySecretStore>()),
        store(make_store(1000, 20)) {}
  // The body runs before the members are destroyed, so the directory goes while data still exists.
  ~Fixture() { std::filesystem::remove_all(directory); }

  // Must stay declared before data, whose constructor takes this path: members are initialised in
  // declaration order.
  std::filesystem::path directory;
  LocalData data;
  ConversationStore store;
};

void BM_SaveConversationStore(benchmark::State& state) {
  // Built outside the loop, so generating 20,000 messages is not timed.
  Fixture fixture;
  for (auto _ : state) {
    auto saved = save_conversation_store(fixture.data, fixture.store);
    benchmark::DoNotOptimize(saved);
  }
  // Read before the fixture goes out of scope, since its destructor deletes the file.
  state.counters["bytes"] = static_cast<double>(
      std::filesystem::file_size(fixture.directory / kConversationStoreFile));
}
BENCHMARK(BM_SaveConversationStore)->Unit(benchmark::kMillisecond);

void BM_LoadConversationStore(benchmark::State& state) {
  Fixture fixture;
  (void)save_conversation_store(fixture.data, fixture.store);
  for (auto _ : state) {
    auto loaded = load_conversation_store(fixture.data);
    // The 1000 must match the count Fixture gives make_store.
    if (!loaded || loaded->conversations.size() != 1000) {
      state.SkipWithError("store did not load");
      // SkipWithError does not leave the loop by itself.
      break;
    }
    benchmark::DoNotOptimize(loaded);
  }
}
BENCHMARK(BM_LoadConversationStore)->Unit(benchmark::kMillisecond);

}  // namespace

// The conversation commands on a large store: 1,000 conversations of 200 messages, each message
// 1,000 characters. save_conversation and list_conversations run on the main thread, so their
// time per call is how long the window stays frozen.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

#include "app/application.h"
#include "app/command_dispatcher.h"
#include "assistant/pebble_chat.h"
#include "common/json_record.h"
#include "data/private_store.h"
#include "platform/uuid.h"
#include "support/memory_secret_store.h"

namespace {

using namespace halvorine;

constexpr int kConversations = 1000;
constexpr int kMessagesEach = 200;
constexpr std::size_t kMessageCharacters = 1000;

std::string message_text(int seed) {
  std::string text = "Message " + std::to_string(seed) + ": ";
  while (text.size() < kMessageCharacters) {
    text += "the quick brown fox jumps over the lazy dog \"again\" ";
  }
  text.resize(kMessageCharacters);
  return text;
}

Conversation make_conversation(int index) {
  Conversation conversation{new_uuid_v4(),
                            "Conversation " + std::to_string(index),
                            1700000000,
                            1700000000 + static_cast<std::uint64_t>(index),
                            {}};
  conversation.messages.reserve(kMessagesEach);
  for (int m = 0; m < kMessagesEach; ++m) {
    conversation.messages.push_back({new_uuid_v4(), m % 2 ? "assistant" : "user", message_text(m),
                                     1700000000, "completed", m % 2 ? "ollama" : "mac",
                                     std::nullopt});
  }
  return conversation;
}

// One large store on disk, shared by all the benchmarks of this file.
struct LargeStore {
  LargeStore()
      : directory(std::filesystem::temp_directory_path() / ("halvorine-bench-" + new_uuid_v4())),
        app(std::make_unique<LocalData>(directory,
                                        std::make_shared<testing::MemorySecretStore>())) {
    ConversationStore store;
    store.conversations.reserve(kConversations);
    for (int c = 0; c < kConversations; ++c) {
      store.conversations.push_back(make_conversation(c));
    }
    open_conversation = store.conversations[kConversations / 2];
    ok = save_conversation_store(*app.data, store).has_value();
  }
  ~LargeStore() { std::filesystem::remove_all(directory); }

  std::filesystem::path directory;
  Application app;
  Conversation open_conversation;
  bool ok = false;
};

LargeStore& large_store() {
  static LargeStore store;
  return store;
}

// Runs a synchronous command the way the interface does and returns its answer's size.
std::size_t run_command(Application& app, std::string_view name, const json::Json& args,
                        benchmark::State& state) {
  std::size_t size = 0;
  dispatch_command(app, name, args, [&](Result<std::string> result) {
    if (!result) {
      state.SkipWithError(result.error().c_str());
      return;
    }
    size = result->size();
  });
  return size;
}

void BM_SaveConversation(benchmark::State& state) {
  auto& fixture = large_store();
  if (!fixture.ok) {
    state.SkipWithError("the store could not be written");
    return;
  }
  const json::Json args = {
      {"conversation", *json::parse(json::write_compact(fixture.open_conversation))}};
  for (auto _ : state) {
    benchmark::DoNotOptimize(run_command(fixture.app, "save_conversation", args, state));
  }
  state.counters["store_MB"] =
      static_cast<double>(std::filesystem::file_size(fixture.directory / kConversationStoreFile)) /
      1e6;
}
BENCHMARK(BM_SaveConversation)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_ListConversations(benchmark::State& state) {
  auto& fixture = large_store();
  if (!fixture.ok) {
    state.SkipWithError("the store could not be written");
    return;
  }
  std::size_t answer_size = 0;
  for (auto _ : state) {
    answer_size = run_command(fixture.app, "list_conversations", json::Json::object(), state);
  }
  state.counters["answer_MB"] = static_cast<double>(answer_size) / 1e6;
}
BENCHMARK(BM_ListConversations)->Unit(benchmark::kMillisecond)->Iterations(2);

// A watch's chat record holds the store lock for one whole cycle: the longest a save from the
// interface may wait for it, on top of its own time.
void BM_AppendPebbleExchange(benchmark::State& state) {
  auto& fixture = large_store();
  if (!fixture.ok) {
    state.SkipWithError("the store could not be written");
    return;
  }
  for (auto _ : state) {
    auto appended =
        append_pebble_exchange(*fixture.app.data, "bench-watch", "What is next?",
                               "Your task is running.", "cloud", std::nullopt, "completed");
    if (!appended) {
      state.SkipWithError(appended.error().c_str());
      break;
    }
  }
}
BENCHMARK(BM_AppendPebbleExchange)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

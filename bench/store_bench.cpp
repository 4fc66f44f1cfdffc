// The sealed conversation store: saving and loading it at a realistic size (1,000 conversations
// of 20 messages) and at a large one (1,000 of 200 messages of 1,000 characters), the
// list_conversations and save_conversation commands on the large one, and the memory a save
// takes. save_conversation and list_conversations run on the main thread, so their time is how
// long the window stays frozen.
//
// Floors: saving is a copy of the same JSON text, AES-256-GCM over it and one write of a file of
// the store file's size (the sealed bytes, then some of them again where the store has the room
// that Base64 takes) with fsync and rename; loading is one read of that file, AES-256-GCM and a
// fast JSON parse (RapidJSON, no tree kept); listing adds a copy of the JSON text as the answer.

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <stdexcept>

#include <openssl/evp.h>
#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

#include "app/application.h"
#include "app/command_dispatcher.h"
#include "common/file_io.h"
#include "common/json_record.h"
#include "platform/uuid.h"
#include "data/private_store.h"
#include "floor_timing.h"
#include "support/memory_secret_store.h"

namespace halvorine::bench {
namespace {

struct StoreShape {
  int conversations;
  int messages_each;
  std::size_t message_characters;
};

StoreShape realistic_shape() {
  return full_size() ? StoreShape{1000, 20, 200} : StoreShape{100, 20, 200};
}

StoreShape large_shape() {
  return full_size() ? StoreShape{1000, 200, 1000} : StoreShape{20, 200, 1000};
}

std::string message_text(int seed, std::size_t characters) {
  std::string text = "Message " + std::to_string(seed) + ": ";
  while (text.size() < characters) {
    text += "the quick brown fox jumps over the lazy dog \"again\" caf\u00e9 ";
  }
  // Never cut inside the two-byte character.
  text.resize(characters);
  while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) != 0) {
    text.pop_back();
  }
  return text;
}

ConversationStore make_store(const StoreShape& shape) {
  ConversationStore store;
  store.conversations.reserve(shape.conversations);
  for (int c = 0; c < shape.conversations; ++c) {
    Conversation conversation{new_uuid_v4(),
                              "Conversation " + std::to_string(c),
                              1700000000,
                              1700000000 + static_cast<std::uint64_t>(c),
                              {}};
    conversation.messages.reserve(shape.messages_each);
    for (int m = 0; m < shape.messages_each; ++m) {
      conversation.messages.push_back({new_uuid_v4(), m % 2 ? "assistant" : "user",
                                       message_text(m, shape.message_characters), 1700000000,
                                       "completed", m % 2 ? "ollama" : "mac", std::nullopt});
    }
    store.conversations.push_back(std::move(conversation));
  }
  return store;
}

// The floors' own work, done with OpenSSL, RapidJSON and plain system calls.
class Floors {
 public:
  Floors(std::filesystem::path directory, std::size_t file_size)
      : directory_(std::move(directory)), file_size_(file_size) {
    key_.fill(0x42);
    nonce_.fill(0x24);
  }

  void save(const std::string& json) {
    plain_size_ = json.size();
    std::string copy = json;
    std::string sealed(copy.size() + 16, '\0');
    seal(copy, sealed);
    const auto temporary = directory_ / "floor.tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    bool written = fd >= 0;
    for (std::size_t left = std::max(file_size_, sealed.size()); written && left > 0;) {
      const std::size_t piece = std::min(left, sealed.size());
      written = ::write(fd, sealed.data(), piece) == static_cast<ssize_t>(piece);
      left -= piece;
    }
    if (!written || ::fsync(fd) != 0 || ::close(fd) != 0 ||
        ::rename(temporary.c_str(), (directory_ / "floor.enc").c_str()) != 0) {
      throw std::runtime_error("the floor could not write its file");
    }
  }

  // Answers the JSON text's size.
  std::size_t load() {
    auto sealed = read_file(directory_ / "floor.enc");
    if (!sealed || sealed->size() < plain_size_ + 16) {
      throw std::runtime_error("the floor could not read its file");
    }
    std::string plain(plain_size_, '\0');
    open(*sealed, plain);
    rapidjson::Reader reader;
    rapidjson::BaseReaderHandler<> handler;
    rapidjson::StringStream stream(plain.c_str());
    if (!reader.Parse<rapidjson::kParseValidateEncodingFlag>(stream, handler)) {
      throw std::runtime_error(rapidjson::GetParseError_En(reader.GetParseErrorCode()));
    }
    return plain.size();
  }

 private:
  void seal(const std::string& plain, std::string& out) {
    auto* context = EVP_CIPHER_CTX_new();
    int written = 0;
    auto* bytes = reinterpret_cast<unsigned char*>(out.data());
    EVP_EncryptInit_ex2(context, EVP_aes_256_gcm(), key_.data(), nonce_.data(), nullptr);
    EVP_EncryptUpdate(context, bytes, &written,
                      reinterpret_cast<const unsigned char*>(plain.data()),
                      static_cast<int>(plain.size()));
    EVP_EncryptFinal_ex(context, bytes + written, &written);
    EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_AEAD_GET_TAG, 16, bytes + plain.size());
    EVP_CIPHER_CTX_free(context);
  }

  void open(std::string& sealed, std::string& out) {
    auto* context = EVP_CIPHER_CTX_new();
    int written = 0;
    const std::size_t size = out.size();
    auto* input = reinterpret_cast<unsigned char*>(sealed.data());
    EVP_DecryptInit_ex2(context, EVP_aes_256_gcm(), key_.data(), nonce_.data(), nullptr);
    EVP_DecryptUpdate(context, reinterpret_cast<unsigned char*>(out.data()), &written, input,
                      static_cast<int>(size));
    EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_AEAD_SET_TAG, 16, input + size);
    const int verified = EVP_DecryptFinal_ex(
        context, reinterpret_cast<unsigned char*>(out.data()) + written, &written);
    EVP_CIPHER_CTX_free(context);
    if (verified != 1) {
      throw std::runtime_error("the floor's file did not verify");
    }
  }

  std::filesystem::path directory_;
  std::size_t file_size_;
  std::size_t plain_size_ = 0;
  std::array<unsigned char, 32> key_{};
  std::array<unsigned char, 12> nonce_{};
};

struct StoreFixture {
  explicit StoreFixture(const StoreShape& shape)
      : directory(std::filesystem::temp_directory_path() / ("halvorine-bench-" + new_uuid_v4())),
        app(std::make_unique<LocalData>(directory, std::make_shared<testing::MemorySecretStore>())),
        store(make_store(shape)),
        json(json::write_compact(store)),
        floors(directory, written_store_size(*app.data, store)) {
    floors.save(json);
  }

  static std::size_t written_store_size(LocalData& data, const ConversationStore& store) {
    if (!save_conversation_store(data, store)) {
      throw std::runtime_error("the store could not be written");
    }
    return std::filesystem::file_size(*data.app_data_path() / kConversationStoreFile);
  }
  ~StoreFixture() { std::filesystem::remove_all(directory); }

  double file_mb() const {
    return static_cast<double>(std::filesystem::file_size(directory / kConversationStoreFile)) /
           1e6;
  }

  std::filesystem::path directory;
  Application app;
  ConversationStore store;
  std::string json;
  Floors floors;
};

// Runs a synchronous command the way the interface does and answers its answer's size.
std::size_t run_command(Application& app, std::string_view name, const json::Json& args) {
  std::size_t size = 0;
  dispatch_command(app, name, args, [&](Result<std::string> result) {
    if (!result) {
      throw std::runtime_error(result.error());
    }
    size = result->size();
  });
  return size;
}

void save_against_floor(benchmark::State& state, StoreFixture& fixture) {
  measure_against_floor(
      state,
      [&] {
        if (!save_conversation_store(*fixture.app.data, fixture.store)) {
          throw std::runtime_error("save failed");
        }
      },
      [&] { fixture.floors.save(fixture.json); });
  state.counters["file_MB"] = fixture.file_mb();
}

void load_against_floor(benchmark::State& state, StoreFixture& fixture) {
  measure_against_floor(
      state,
      [&] {
        auto loaded = load_conversation_store(*fixture.app.data);
        if (!loaded || loaded->conversations.size() != fixture.store.conversations.size()) {
          throw std::runtime_error("load failed");
        }
      },
      [&] { benchmark::DoNotOptimize(fixture.floors.load()); });
  state.counters["file_MB"] = fixture.file_mb();
}

StoreFixture& realistic_store() {
  static StoreFixture fixture(realistic_shape());
  return fixture;
}

StoreFixture& large_store() {
  static StoreFixture fixture(large_shape());
  return fixture;
}

void BM_StoreSave(benchmark::State& state) {
  save_against_floor(state, realistic_store());
}
BENCHMARK(BM_StoreSave)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_StoreLoad(benchmark::State& state) {
  load_against_floor(state, realistic_store());
}
BENCHMARK(BM_StoreLoad)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_LargeStoreSave(benchmark::State& state) {
  save_against_floor(state, large_store());
}
BENCHMARK(BM_LargeStoreSave)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

void BM_LargeStoreLoad(benchmark::State& state) {
  load_against_floor(state, large_store());
}
BENCHMARK(BM_LargeStoreLoad)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

void BM_ListConversationsLargeStore(benchmark::State& state) {
  auto& fixture = large_store();
  std::size_t answer_size = 0;
  measure_against_floor(
      state,
      [&] { answer_size = run_command(fixture.app, "list_conversations", json::Json::object()); },
      [&] {
        fixture.floors.load();
        std::string answer = fixture.json;
        benchmark::DoNotOptimize(answer.data());
      });
  state.counters["answer_MB"] = static_cast<double>(answer_size) / 1e6;
}
BENCHMARK(BM_ListConversationsLargeStore)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(2);

// save_conversation reads, changes and writes the whole large store: its time, and the memory it
// takes beyond what the program held before, against the file's size.
void BM_SaveConversationLargeStore(benchmark::State& state) {
  auto& fixture = large_store();
  const json::Json args = {
      {"conversation", *json::parse(json::write_compact(fixture.store.conversations.front()))}};
  double growth_mib = 0;
  for (auto _ : state) {
    // Free memory kept by the allocator would hide what the save needs.
    ::malloc_trim(0);
    const double before = status_mib("VmRSS");
    reset_peak_memory();
    run_command(fixture.app, "save_conversation", args);
    growth_mib = std::max(growth_mib, status_mib("VmHWM") - before);
  }
  const double file_mib = fixture.file_mb() * 1e6 / (1024.0 * 1024.0);
  state.counters["peak_growth_MiB"] = growth_mib;
  state.counters["file_MiB"] = file_mib;
  state.counters["memory_ratio"] = growth_mib / file_mib;
}
BENCHMARK(BM_SaveConversationLargeStore)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
}  // namespace halvorine::bench

#include "data/private_store.h"

#include <gtest/gtest.h>

#include <thread>

#include "common/base64.h"
#include "common/json.h"
#include "platform/crypto.h"
#include "support/memory_secret_store.h"
#include "support/temp_dir.h"

namespace halvorine {
namespace {

using testing::MemorySecretStore;
using testing::read_text_file;
using testing::TempDir;
using testing::write_text_file;

class PrivateStoreTest : public ::testing::Test {
 protected:
  std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();
  TempDir dir;
  LocalData data{dir.path() / "nested" / "data", secrets};

  std::filesystem::path store_file() const { return dir.path() / "nested" / "data" / kConversationStoreFile; }

  ConversationStore sample() const {
    return {1,
            {{"c1", "Title", 10, 20,
              {{"m1", "user", "héllo", 10, "completed", "mac", std::nullopt},
               {"m2", "assistant", "hi", 11, "completed", "ollama", "job-1"}}}}};
  }

  json::Json envelope() const { return *json::parse(read_text_file(store_file())); }
  void write_envelope(const json::Json& envelope) const {
    write_text_file(store_file(), json::dump(envelope));
  }
};

TEST_F(PrivateStoreTest, MissingFilesAreEmptyWithoutTouchingTheKeychain) {
  auto conversations = load_conversation_store(data);
  ASSERT_TRUE(conversations) << conversations.error();
  EXPECT_EQ(*conversations, ConversationStore{});
  auto jobs = load_saved_jobs(data);
  ASSERT_TRUE(jobs) << jobs.error();
  EXPECT_TRUE(jobs->empty());
  EXPECT_FALSE(secrets->get(kStoreKeyAccount));
}

TEST_F(PrivateStoreTest, SaveSealsUnderOneKeyAndLoadsBack) {
  ASSERT_TRUE(save_conversation_store(data, sample()));
  const auto key = secrets->get(kStoreKeyAccount);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->size(), 43u);
  const std::string first = read_text_file(store_file());
  EXPECT_EQ(first.find("héllo"), std::string::npos);
  EXPECT_TRUE(first.starts_with(R"({"ciphertext":")"));
  EXPECT_TRUE(first.ends_with(R"(","version":1})"));

  ASSERT_TRUE(save_conversation_store(data, sample()));
  EXPECT_EQ(secrets->get(kStoreKeyAccount), key);
  EXPECT_NE(read_text_file(store_file()), first);
  EXPECT_TRUE(testing::file_names_ending_with(dir.path() / "nested" / "data", ".tmp").empty());

  auto loaded = load_conversation_store(data);
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(*loaded, sample());
}

TEST_F(PrivateStoreTest, DamagedEnvelopesFailWithTheirOwnTexts) {
  ASSERT_TRUE(save_conversation_store(data, sample()));
  const json::Json good = envelope();
  const std::string ciphertext = good["ciphertext"];
  std::string altered = ciphertext;
  altered[5] = altered[5] == 'A' ? 'B' : 'A';
  std::string unpadded = ciphertext;
  while (unpadded.ends_with('=')) {
    unpadded.pop_back();
  }
  ASSERT_NE(unpadded, ciphertext) << "the sample must need padding";

  struct Case {
    const char* name;
    std::string file;
    std::string error;
  };
  auto with = [&](const char* key, json::Json value) {
    json::Json changed = good;
    if (value.is_discarded()) {
      changed.erase(key);
    } else {
      changed[key] = value;
    }
    return json::dump(changed);
  };
  const Case cases[] = {
      {"not json", "not json", "Private store is corrupted"},
      {"empty object", "{}", "Private store nonce is missing"},
      {"array", "[]", "Private store nonce is missing"},
      {"url-safe nonce", with("nonce", "AAAAAAAAAAAAAAA-"), "Private store nonce is invalid"},
      {"no ciphertext", with("ciphertext", json::Json(json::Json::value_t::discarded)),
       "Private store data is missing"},
      {"unpadded ciphertext", with("ciphertext", unpadded), "Private store data is invalid"},
      {"16-byte nonce", with("nonce", base64::encode_standard(Bytes(16, 1))),
       "Private store nonce is invalid"},
      {"altered ciphertext", with("ciphertext", altered), "Private store authentication failed"},
      {"short ciphertext", with("ciphertext", "AAAA"), "Private store authentication failed"},
  };
  for (const auto& c : cases) {
    write_text_file(store_file(), c.file);
    auto loaded = load_conversation_store(data);
    ASSERT_FALSE(loaded) << c.name;
    EXPECT_EQ(loaded.error(), c.error) << c.name;
  }

  write_text_file(store_file(), with("version", 2));
  EXPECT_TRUE(load_conversation_store(data)) << "the envelope version is never read";
}

TEST_F(PrivateStoreTest, StoreKeyIsDecodedStrictly) {
  ASSERT_TRUE(save_conversation_store(data, sample()));
  const std::string key = *secrets->get(kStoreKeyAccount);

  secrets->set(kStoreKeyAccount, key + "=");
  auto padded = load_conversation_store(data);
  ASSERT_FALSE(padded);
  EXPECT_NE(padded.error().find("pad"), std::string::npos) << padded.error();

  secrets->set(kStoreKeyAccount, base64::encode_url_safe(Bytes(16, 7)));
  auto short_key = load_conversation_store(data);
  ASSERT_FALSE(short_key);
  EXPECT_EQ(short_key.error(), "Invalid local store key");
}

TEST_F(PrivateStoreTest, AKeychainFailureNeverMakesANewKey) {
  ASSERT_TRUE(save_conversation_store(data, sample()));
  const auto key = secrets->get(kStoreKeyAccount);
  secrets->fail_with("The keyring is locked");
  auto loaded = load_conversation_store(data);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error(), "The keyring is locked");
  EXPECT_FALSE(save_conversation_store(data, ConversationStore{}));
  secrets->fail_with(std::nullopt);
  EXPECT_EQ(secrets->get(kStoreKeyAccount), key);
  EXPECT_EQ(*load_conversation_store(data), sample());
}

TEST_F(PrivateStoreTest, LostKeyGivesAuthenticationFailureThenANewKeyOnSave) {
  ASSERT_TRUE(save_conversation_store(data, sample()));
  secrets->erase(kStoreKeyAccount);
  auto loaded = load_conversation_store(data);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error(), "Private store authentication failed");
  ASSERT_TRUE(save_conversation_store(data, ConversationStore{}));
  EXPECT_EQ(*load_conversation_store(data), ConversationStore{});
}

TEST_F(PrivateStoreTest, FirstCallersRacingMakeOneKey) {
  std::vector<std::jthread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] { (void)private_store_key(data); });
  }
  threads.clear();
  EXPECT_EQ(secrets->writes(), 1);
}

TEST_F(PrivateStoreTest, InvalidContentIsReported) {
  const auto key = private_store_key(data);
  ASSERT_TRUE(key);
  std::filesystem::create_directories(store_file().parent_path());
  const char* payloads[] = {R"({"version":256,"conversations":[]})", R"({"version":1})",
                            R"({"version":1,"conversations":[{"id":"c"}]})"};
  for (const char* payload : payloads) {
    Bytes nonce(12, 3);
    auto sealed = platform::aes256gcm_seal(key->view(), nonce, as_bytes(payload));
    ASSERT_TRUE(sealed);
    write_envelope(json::Json{{"ciphertext", base64::encode_standard(*sealed)},
                              {"nonce", base64::encode_standard(nonce)},
                              {"version", 1}});
    auto loaded = load_conversation_store(data);
    ASSERT_FALSE(loaded) << payload;
    EXPECT_EQ(loaded.error(), "Private store content is invalid");
  }
}

TEST_F(PrivateStoreTest, JobsRoundTripWithAbsentFinishTimes) {
  JobMap jobs;
  jobs["a"] = {"a", "do it", "/w", "completed", "done", 5, 9};
  jobs["b"] = {"b", "more", "/w", "running", "", 6, std::nullopt};
  ASSERT_TRUE(save_jobs(data, jobs));
  auto loaded = load_saved_jobs(data);
  ASSERT_TRUE(loaded) << loaded.error();
  ASSERT_EQ(loaded->size(), 2u);
  JobMap back;
  for (auto& job : *loaded) {
    back[job.id] = job;
  }
  EXPECT_EQ(back, jobs);
}

}  // namespace
}  // namespace halvorine

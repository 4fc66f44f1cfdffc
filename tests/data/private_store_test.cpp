/*
 * Exercises the encrypted conversation and job stores from the outside: tests save through the
 * public functions, then read, damage or replace the file on disk and load it again. A store file
 * is a JSON envelope whose ciphertext and nonce are Base64 text, sealed with AES-256-GCM under a
 * key held in the secret store. An in-memory secret store stands in for the keychain, so tests can
 * lose, replace or block the key. Other tests pin the file format itself, with fixture files, a
 * separate OpenSSL reader, and sizes around the internal piece boundaries.
 */
#include "data/private_store.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <thread>

#include <openssl/evp.h>
#include <nlohmann/json.hpp>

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

// Gives each test an empty folder and an empty secret store of its own. Members are initialized in
// order of declaration, and `data` is built from `secrets` and `dir`, so it has to stay last.
class PrivateStoreTest : public ::testing::Test {
 protected:
  std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();
  TempDir dir;
  LocalData data{dir.path() / "nested" / "data", secrets};

  std::filesystem::path store_file() const {
    return dir.path() / "nested" / "data" / kConversationStoreFile;
  }

  // Covers a message without a job id and one with it, and holds "héllo" as a recognizable text to
  // look for in the sealed file.
  ConversationStore sample() const {
    return {1,
            {{"c1",
              "Title",
              10,
              20,
              {{"m1", "user", "héllo", 10, "completed", "mac", std::nullopt},
               {"m2", "assistant", "hi", 11, "completed", "ollama", "job-1"}}}}};
  }

  // Dereferences the parse result unchecked, so the file must exist and hold valid JSON: call it
  // after a successful save.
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
  // Loading nothing must not create a key as a side effect.
  EXPECT_FALSE(secrets->get(kStoreKeyAccount));
}

TEST_F(PrivateStoreTest, SaveSealsUnderOneKeyAndLoadsBack) {
  ASSERT_TRUE(save_conversation_store(data, sample()));
  const auto key = secrets->get(kStoreKeyAccount);
  ASSERT_TRUE(key);
  // 32 key bytes are 256 bits, which take 43 Base64 characters of 6 bits when no padding is
  // written.
  EXPECT_EQ(key->size(), 43u);
  const std::string first = read_text_file(store_file());
  EXPECT_EQ(first.find("héllo"), std::string::npos);
  EXPECT_TRUE(first.starts_with(R"({"ciphertext":")"));
  EXPECT_TRUE(first.ends_with(R"(","version":1})"));

  ASSERT_TRUE(save_conversation_store(data, sample()));
  EXPECT_EQ(secrets->get(kStoreKeyAccount), key);
  // The same content under the same key still gives a different file, because each save seals
  // under a new nonce.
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
  // Swapping A and B always changes the text but leaves it valid Base64, so decoding succeeds and
  // the failure has to come from authentication.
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
  // Returns the good envelope with one field changed, so that each case has a single defect. A
  // discarded JSON value means that the field is removed.
  auto with = [&](const char* key, json::Json value) {
    json::Json changed = good;
    if (value.is_discarded()) {
      changed.erase(key);
    } else {
      changed[key] = value;
    }
    return json::dump(changed);
  };
  // The nonce is checked before the ciphertext, so "{}" reports the nonce although both are
  // missing. The url-safe nonce has the right length, as 16 characters make 12 bytes, and fails
  // only for its "-". The 16-byte nonce is the reverse: valid Base64 of the wrong length. "AAAA"
  // decodes to 3 bytes, fewer than the 16 of the tag, and counts as an authentication failure.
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

  // One "=" is the correct padding for 43 characters, yet the key is accepted only in its unpadded
  // form.
  secrets->set(kStoreKeyAccount, key + "=");
  auto padded = load_conversation_store(data);
  ASSERT_FALSE(padded);
  EXPECT_NE(padded.error().find("pad"), std::string::npos) << padded.error();

  // Decodes without error but to 16 bytes, so this reaches the length check rather than the
  // decoder's own error.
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
  // Saving must fail as well. Taking an unreadable key for an absent one would replace it and make
  // the existing store impossible to open.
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
  // The save does not need to open the old file: it replaces the unreadable store with one sealed
  // under the current key.
  ASSERT_TRUE(save_conversation_store(data, ConversationStore{}));
  EXPECT_EQ(*load_conversation_store(data), ConversationStore{});
}

TEST_F(PrivateStoreTest, FirstCallersRacingMakeOneKey) {
  std::vector<std::jthread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] { (void)private_store_key(data); });
  }
  // Destroying the jthreads joins them, so the number of writes is final when it is read.
  threads.clear();
  EXPECT_EQ(secrets->writes(), 1);
}

// Files written while this lives may grow to `bytes` at most; writing past it fails with EFBIG
// instead of ending the process.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ignored_ = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit limit = saved_;
    // Only the soft limit is lowered. The hard limit stays as it was, which lets the destructor
    // raise the soft one again without privileges.
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    // The limit goes back before the signal handler; in the other order, a write by another thread
    // in between could end the process.
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, ignored_);
  }

 private:
  rlimit saved_{};
  void (*ignored_)(int) = nullptr;
};

TEST_F(PrivateStoreTest, AFailedWriteMidwayFailsTheSaveAndKeepsTheSavedStore) {
  ASSERT_TRUE(save_conversation_store(data, sample()));
  const std::string before = read_text_file(store_file());
  ConversationStore large = sample();
  // 6 MiB of content against a limit of 1 MiB, so the write fails after part of the file is
  // already on disk.
  large.conversations[0].messages[0].content.assign(6 << 20, 'x');  // many pieces past the limit
  {
    // The inner scope lifts the limit before the last save, and does so even when an assertion
    // returns early.
    FileSizeLimit limit(1 << 20);
    const auto saved = save_conversation_store(data, large);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), "File too large (os error 27)");
  }
  EXPECT_EQ(read_text_file(store_file()), before);
  // The same save succeeds once the limit is gone, so the failed attempt left nothing behind that
  // blocks a later one.
  ASSERT_TRUE(save_conversation_store(data, large));
  EXPECT_EQ(*load_conversation_store(data), large);
}

TEST_F(PrivateStoreTest, InvalidContentIsReported) {
  // Nothing has been saved yet, so this call creates the key that the payloads below are sealed
  // under.
  const auto key = private_store_key(data);
  ASSERT_TRUE(key);
  std::filesystem::create_directories(store_file().parent_path());
  // Each payload is sealed correctly and opens, so the error has to come from reading the content:
  // a version one above what eight bits can hold, a missing conversation list, and a conversation
  // with nothing but an id.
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
  // Compared as maps, so the test does not depend on the order in which jobs are loaded.
  JobMap back;
  for (auto& job : *loaded) {
    back[job.id] = job;
  }
  EXPECT_EQ(back, jobs);
}

// Store files written by an earlier version of this program, under this key.
const char* const kFixtureKey = "AwoRGB8mLTQ7QklQV15lbHN6gYiPlp2kq7K5wMfO1dw";

std::filesystem::path fixture(const char* name) {
  // Found from the test sources, not from this file's name: a compiler cache may shorten it.
  return std::filesystem::path(HALVORINE_TEST_SUPPORT_DIR).parent_path() / "data" / "fixtures" /
         name;
}

// Must equal what the sealed fixture file holds, so a change here alone breaks the test. The texts
// cover quotes, line breaks, a tab, backslashes, a control character and characters beyond ASCII.
// The space after \x01 is needed: a hex escape takes in every hex digit that follows, and "c" is
// one.
ConversationStore fixture_conversations() {
  return {1,
          {{"c-1",
            "Plans \"2027\" \u2014 caf\u00e9",
            1700000000,
            1700000300,
            {{"m-1", "user", "Line one\nline two\ttab \\ back\\slash \x01 ctl \U0001F600",
              1700000001, "completed", "mac", std::nullopt},
             {"m-2", "assistant", std::string(700, 'x') + " end", 1700000002, "completed", "ollama",
              "job-7"}}},
           {"c-2", "Empty", 1700000400, 1700000400, {}}}};
}

JobMap fixture_jobs() {
  JobMap jobs;
  jobs["job-1"] = {"job-1",     "Fix the \"tests\"",    "/home/me/project",
                   "completed", "Running\n\u2713 done", 1700000000,
                   1700000100};
  jobs["job-2"] = {"job-2", "Write docs", "/home/me/docs", "running", "", 1700000200, std::nullopt};
  return jobs;
}

// Indexes jobs by id for comparison without regard to order. With a repeated id the last job wins,
// so callers that care about duplicates have to check the size themselves.
JobMap by_id(const std::vector<AgentJob>& jobs) {
  JobMap map;
  for (const auto& job : jobs) {
    map[job.id] = job;
  }
  return map;
}

TEST_F(PrivateStoreTest, FilesOfTheEarlierVersionOpen) {
  // The key has to be in place before the first load, since these files open under no other.
  secrets->set(kStoreKeyAccount, kFixtureKey);
  const auto directory = store_file().parent_path();
  std::filesystem::create_directories(directory);
  // Works on copies, because the save further down would otherwise overwrite the fixture.
  std::filesystem::copy_file(fixture("conversations.v1.enc"), store_file());
  std::filesystem::copy_file(fixture("jobs.v1.enc"), directory / kJobStoreFile);

  auto conversations = load_conversation_store(data);
  ASSERT_TRUE(conversations) << conversations.error();
  EXPECT_EQ(*conversations, fixture_conversations());
  auto jobs = load_saved_jobs(data);
  ASSERT_TRUE(jobs) << jobs.error();
  EXPECT_EQ(by_id(*jobs), fixture_jobs());

  // Written again, they hold the same payload under a new nonce.
  ASSERT_TRUE(save_conversation_store(data, *conversations));
  EXPECT_EQ(*load_conversation_store(data), fixture_conversations());
}

// Opens a store file with nothing of this program but its key: a general JSON reader, OpenSSL's
// Base64 and AES-256-GCM.
std::string open_independently(const std::string& file, const std::string& key_text) {
  const auto envelope = nlohmann::json::parse(file);
  const auto decode = [](const std::string& text) {
    // Every 4 Base64 characters make 3 bytes; padding is taken off after decoding.
    std::string bytes(text.size() / 4 * 3, '\0');
    const int size = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                     reinterpret_cast<const unsigned char*>(text.data()),
                                     static_cast<int>(text.size()));
    // EVP_DecodeBlock counts padding as zero bytes, so its result is a multiple of 3. Text of 8
    // characters ending in "==" reports 6 bytes, of which 4 are real.
    bytes.resize(static_cast<std::size_t>(size) - (text.ends_with("==") ? 2 : text.ends_with("=")));
    return bytes;
  };
  const std::string nonce = decode(envelope.at("nonce").get<std::string>());
  const std::string sealed = decode(envelope.at("ciphertext").get<std::string>());
  const auto key = base64::decode_url_safe(key_text);
  // The last 16 bytes of the sealed data are the authentication tag, and the plaintext is as long
  // as what comes before it.
  std::string plain(sealed.size() - 16, '\0');
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  int written = 0;
  auto* out = reinterpret_cast<unsigned char*>(plain.data());
  std::string tag = sealed.substr(sealed.size() - 16);
  // No nonce length is set, as OpenSSL's default for GCM is the 12 bytes used here. The tag has to
  // be set before the final call, because that is the step that compares it; until then the
  // decrypted bytes are unverified.
  const bool opened =
      EVP_DecryptInit_ex2(context, EVP_aes_256_gcm(), key->data(),
                          reinterpret_cast<const unsigned char*>(nonce.data()), nullptr) == 1 &&
      EVP_DecryptUpdate(context, out, &written,
                        reinterpret_cast<const unsigned char*>(sealed.data()),
                        static_cast<int>(plain.size())) == 1 &&
      EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_AEAD_SET_TAG, 16, tag.data()) == 1 &&
      EVP_DecryptFinal_ex(context, out + written, &written) == 1;
  EVP_CIPHER_CTX_free(context);
  // A stored payload is a JSON object or array, so this text can never match one by accident.
  return opened ? plain : "not opened";
}

TEST_F(PrivateStoreTest, WrittenFilesOpenWithAnIndependentReader) {
  // Sizes around the pieces the payload is sealed in, and a payload much longer than one.
  for (const std::size_t content_size : {0, 1, 2, 3, 100, 262100, 262144, 1000000}) {
    SCOPED_TRACE(content_size);
    ConversationStore store = sample();
    // The ending puts a two-byte character and a quote that JSON has to escape right after the
    // long run, so they fall near a piece's end for some of the sizes.
    store.conversations[0].messages[0].content = std::string(content_size, 'q') + "\u00e9\"";
    ASSERT_TRUE(save_conversation_store(data, store));
    const std::string file = read_text_file(store_file());
    EXPECT_TRUE(file.starts_with(R"({"ciphertext":")"));
    EXPECT_NE(file.find(R"(","nonce":")"), std::string::npos);
    EXPECT_TRUE(file.ends_with(R"(","version":1})"));
    // Compares byte for byte: the sealed payload is exactly the compact JSON, with nothing before
    // or after it.
    EXPECT_EQ(open_independently(file, *secrets->get(kStoreKeyAccount)),
              json::write_compact(store));
    auto loaded = load_conversation_store(data);
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(*loaded, store);
  }
  ASSERT_TRUE(save_jobs(data, fixture_jobs()));
  const std::string jobs_file = read_text_file(store_file().parent_path() / kJobStoreFile);
  // Jobs are stored as a plain array, job-1 before job-2, and not as an object keyed by id.
  EXPECT_EQ(open_independently(jobs_file, *secrets->get(kStoreKeyAccount)),
            json::write_compact(
                std::vector<AgentJob>{fixture_jobs().at("job-1"), fixture_jobs().at("job-2")}));
}

// The file is read in pieces of 262,144 characters, each 196,608 bytes of Base64: stores whose
// ciphertext ends on either side of a piece's end, or with padding right before it, open; damage
// at a piece's end is reported as anywhere else.
TEST_F(PrivateStoreTest, CiphertextsEndingAroundReadPiecesOpen) {
  constexpr std::size_t kPieceBytes = 196608;
  ConversationStore store = sample();
  // Size of the JSON around the content. Each added "q" needs no escape and adds exactly one byte,
  // so any larger sealed size can be reached precisely.
  const std::size_t empty_size = [&] {
    store.conversations[0].messages[0].content.clear();
    return json::write_compact(store).size();
  }();
  // Changes the shared `store` and returns a copy of it, which is why the loop can compare what it
  // loads with `store`. The sealed size is the JSON plus the tag, so the content gets what is left
  // after both.
  const auto store_sealing_to = [&](std::size_t sealed_size) {
    store.conversations[0].messages[0].content.assign(
        sealed_size - platform::kGcmTagSize - empty_size, 'q');
    return store;
  };
  // A piece's byte count is divisible by 3, so it needs no padding. Two bytes fewer end in "=="
  // and one byte fewer in "=", both right at the piece's end; one byte more puts a lone padded
  // group of 4 characters into the second piece.
  for (const std::size_t sealed_size : {kPieceBytes - 2, kPieceBytes - 1, kPieceBytes,
                                        kPieceBytes + 1, 2 * kPieceBytes - 1, 2 * kPieceBytes}) {
    SCOPED_TRACE(sealed_size);
    ASSERT_TRUE(save_conversation_store(data, store_sealing_to(sealed_size)));
    auto loaded = load_conversation_store(data);
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(*loaded, store);
  }

  const std::string good = read_text_file(store_file());
  // The 15 characters are {"ciphertext":" and what follows is the Base64 text. `good` is the last
  // file of the loop above, two full pieces without padding, so its closing quote must stand
  // 262144 characters further on.
  constexpr std::size_t kFirstPieceEnd = 15 + 262144;  // after the envelope's start
  ASSERT_EQ(good[kFirstPieceEnd + 262144], '"');
  // Replaces one character. A symbol of 0 means a swap to another valid Base64 letter, which
  // damages the data but not its encoding.
  const auto changed = [&](std::size_t offset, char symbol) {
    std::string file = good;
    file[offset] = symbol != 0 ? symbol : (file[offset] == 'A' ? 'B' : 'A');
    return file;
  };
  // An "=" at the end of the first piece would pass as padding if that piece were judged alone; it
  // is invalid because more text follows. The "*" is the first character of the second piece. The
  // two swaps decode normally, so only the tag check can notice them.
  const std::pair<std::string, std::string> damaged[] = {
      {changed(kFirstPieceEnd - 5, '='), "Private store data is invalid"},
      {changed(kFirstPieceEnd - 1, '='), "Private store data is invalid"},
      {changed(kFirstPieceEnd, '*'), "Private store data is invalid"},
      {changed(kFirstPieceEnd - 1, 0), "Private store authentication failed"},
      {changed(kFirstPieceEnd + 262144 - 1, 0), "Private store authentication failed"},
  };
  for (const auto& [file, error] : damaged) {
    write_text_file(store_file(), file);
    auto loaded = load_conversation_store(data);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error(), error);
  }
}

TEST_F(PrivateStoreTest, EnvelopesInOtherJsonFormsOpen) {
  ASSERT_TRUE(save_conversation_store(data, sample()));
  const json::Json good = envelope();
  const std::string ciphertext = good["ciphertext"];
  const std::string nonce = good["nonce"];
  // JSON allows "/" to be written as "\/", so this text is not Base64 until the string has been
  // unescaped.
  std::string escaped_slashes;
  for (const char c : ciphertext) {
    escaped_slashes += c == '/' ? std::string("\\/") : std::string(1, c);
  }
  // All of these mean the same to a JSON reader: indented, reordered, with an extra field, with
  // escaped slashes, with a repeated key whose last value counts, and with white space after the
  // end. Loading must not depend on the exact layout that a save writes.
  const std::string forms[] = {
      good.dump(2),
      R"({"version":1,"nonce":")" + nonce + R"(","ciphertext":")" + ciphertext + R"("})",
      R"({"ciphertext":")" + ciphertext + R"(","nonce":")" + nonce + R"(","version":1,"x":0})",
      R"({"ciphertext":")" + escaped_slashes + R"(","nonce":")" + nonce + R"(","version":1})",
      R"({"ciphertext":"AAAA","ciphertext":")" + ciphertext + R"(","nonce":")" + nonce +
          R"(","version":1})",
      R"({"ciphertext":")" + ciphertext + R"(","nonce":")" + nonce +
          R"(","version":1}  )"
          "\n",
  };
  for (const auto& form : forms) {
    write_text_file(store_file(), form);
    auto loaded = load_conversation_store(data);
    ASSERT_TRUE(loaded) << form << ": " << loaded.error();
    EXPECT_EQ(*loaded, sample());
  }
  // Damage inside the written form is reported as the general reader reports it.
  const std::pair<std::string, std::string> damaged[] = {
      {R"({"ciphertext":")" + ciphertext.substr(0, 8) + "\x01" + ciphertext.substr(9) +
           R"(","nonce":")" + nonce + R"(","version":1})",
       "Private store is corrupted"},
      {R"({"ciphertext":")" + ciphertext.substr(0, 8) + "*" + ciphertext.substr(9) +
           R"(","nonce":")" + nonce + R"(","version":1})",
       "Private store data is invalid"},
      {R"({"ciphertext":")" + ciphertext + R"(","nonce":")" + nonce + R"(","version":1}x)",
       "Private store is corrupted"},
  };
  // A raw control character is not allowed inside a JSON string, so the first file is corrupt as a
  // whole, while "*" is fine for JSON and fails only as Base64. The last one has intact fields,
  // but the text after the closing brace still makes it invalid.
  for (const auto& [form, error] : damaged) {
    write_text_file(store_file(), form);
    auto loaded = load_conversation_store(data);
    ASSERT_FALSE(loaded) << form;
    EXPECT_EQ(loaded.error(), error) << form;
  }
}

}  // namespace
}  // namespace halvorine

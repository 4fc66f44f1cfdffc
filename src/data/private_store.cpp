#include "data/private_store.h"

#include <sys/stat.h>

#include <algorithm>

#include "common/base64.h"
#include "common/file_io.h"
#include "common/json.h"
#include "common/json_node.h"
#include "common/json_record.h"
#include "common/temporary_name.h"
#include "platform/crypto.h"

namespace halvorine {
namespace {

constexpr std::size_t kStoreKeySize = 32;

Result<SecretBytes> decode_store_key(std::string_view text) {
  auto decoded = base64::decode_url_safe(text);
  if (!decoded) {
    return fail(decoded.error());
  }
  SecretBytes key(std::move(*decoded));
  if (key.size() != kStoreKeySize) {
    return fail("Invalid local store key");
  }
  return key;
}

// Reads a store file; std::nullopt when there is none (the keychain is then not touched).
Result<std::optional<std::string>> read_store_file(LocalData& data, const char* file_name) {
  auto directory = data.app_data_path();
  if (!directory) {
    return fail(directory.error());
  }
  const auto path = *directory / file_name;
  struct stat metadata {};
  if (::stat(path.c_str(), &metadata) != 0) {
    return std::optional<std::string>();
  }
  auto content = read_file(path);
  if (!content) {
    return fail(content.error());
  }
  return std::optional<std::string>(std::move(*content));
}

template <class Content>
Result<Content> open_store(LocalData& data, const char* file_name, Content empty) {
  auto file = read_store_file(data, file_name);
  if (!file) {
    return fail(file.error());
  }
  if (!*file) {
    return empty;
  }
  auto key = private_store_key(data);
  if (!key) {
    return fail(key.error());
  }
  auto payload = decrypt_private_json(**file, key->view());
  if (!payload) {
    return fail(payload.error());
  }
  auto content = json::read_text<Content>(*payload);
  if (!content) {
    return fail("Private store content is invalid");
  }
  return std::move(*content);
}

Status seal_store(LocalData& data, const char* file_name, const std::string& payload) {
  auto directory = data.app_data_path();
  if (!directory) {
    return fail(directory.error());
  }
  const auto path = *directory / file_name;
  if (!path.has_parent_path()) {
    return fail("Missing private store directory");
  }
  if (auto created = make_directories(path.parent_path()); !created) {
    return created;
  }
  auto temporary = temporary_sibling(path);
  auto key = private_store_key(data);
  if (!key) {
    return fail(key.error());
  }
  auto nonce = platform::random_bytes(platform::kGcmNonceSize);
  if (!nonce) {
    return fail(nonce.error());
  }
  auto sealed = platform::aes256gcm_seal(key->view(), *nonce, as_bytes(payload));
  if (!sealed) {
    return fail(sealed.error());
  }
  // Compact, keys sorted; Base64 text needs no escaping.
  std::string envelope = R"({"ciphertext":")";
  envelope += base64::encode_standard(*sealed);
  envelope += R"(","nonce":")";
  envelope += base64::encode_standard(*nonce);
  envelope += R"(","version":1})";
  return replace_file(path, temporary, envelope);
}

}  // namespace

Result<SecretBytes> private_store_key(LocalData& data) {
  // One look-up-or-create at a time: two first callers must never each make a key.
  std::lock_guard lock(data.store_key_mutex());
  auto stored = data.secrets().read(kStoreKeyAccount);
  if (!stored) {
    return fail(stored.error());
  }
  if (*stored) {
    return decode_store_key(**stored);
  }
  auto fresh = platform::random_secret(kStoreKeySize);
  if (!fresh) {
    return fail(fresh.error());
  }
  std::string encoded = base64::encode_url_safe(fresh->view());
  auto saved = data.secrets().write(kStoreKeyAccount, encoded);
  if (!saved) {
    return fail(saved.error());
  }
  auto key = decode_store_key(encoded);
  std::fill(encoded.begin(), encoded.end(), '\0');
  return key;
}

Result<std::string> decrypt_private_json(std::string_view envelope_text, ByteView key) {
  // Read as a tree of our own: the ciphertext can be hundreds of megabytes and is looked at once.
  auto envelope = json::parse_node(envelope_text);
  if (!envelope) {
    return fail("Private store is corrupted");
  }
  const auto member = [&](std::string_view name) -> const json::Node* {
    if (envelope->kind != json::Node::Kind::object) {
      return nullptr;
    }
    const json::Node* found = nullptr;
    for (const auto& candidate : envelope->members) {
      if (candidate.key == name) {
        found = &candidate.value;  // a repeated key keeps its last value
      }
    }
    return found != nullptr && found->kind == json::Node::Kind::string ? found : nullptr;
  };
  const json::Node* nonce_text = member("nonce");
  if (nonce_text == nullptr) {
    return fail("Private store nonce is missing");
  }
  auto nonce = base64::decode_standard(nonce_text->text);
  if (!nonce) {
    return fail("Private store nonce is invalid");
  }
  const json::Node* ciphertext_text = member("ciphertext");
  if (ciphertext_text == nullptr) {
    return fail("Private store data is missing");
  }
  auto ciphertext = base64::decode_standard(ciphertext_text->text);
  if (!ciphertext) {
    return fail("Private store data is invalid");
  }
  if (nonce->size() != platform::kGcmNonceSize) {
    return fail("Private store nonce is invalid");
  }
  auto plaintext = platform::aes256gcm_open(key, *nonce, *ciphertext);
  if (!plaintext) {
    return fail("Private store authentication failed");
  }
  return std::string(as_text(*plaintext));
}

Result<ConversationStore> load_conversation_store(LocalData& data) {
  return open_store<ConversationStore>(data, kConversationStoreFile, ConversationStore{});
}

Status save_conversation_store(LocalData& data, const ConversationStore& store) {
  // A close guess of the payload's size spares a large store from growing its text in steps.
  std::size_t expected = 64;
  for (const auto& conversation : store.conversations) {
    expected += 128 + conversation.id.size() + conversation.title.size();
    for (const auto& message : conversation.messages) {
      expected += 160 + message.id.size() + message.content.size() + message.status.size() +
                  message.origin.size();
    }
  }
  return seal_store(data, kConversationStoreFile, json::write_compact(store, expected));
}

Result<std::vector<AgentJob>> load_saved_jobs(LocalData& data) {
  return open_store<std::vector<AgentJob>>(data, kJobStoreFile, {});
}

bool is_damaged_store_error(std::string_view error) {
  static constexpr std::string_view kContentErrors[] = {
      "Private store is corrupted",       "Private store nonce is missing",
      "Private store nonce is invalid",   "Private store data is missing",
      "Private store data is invalid",    "Private store authentication failed",
      "Private store content is invalid",
  };
  return std::ranges::find(kContentErrors, error) != std::end(kContentErrors);
}

Status save_jobs(LocalData& data, const JobMap& jobs) {
  std::vector<AgentJob> list;
  list.reserve(jobs.size());
  for (const auto& [id, job] : jobs) {
    list.push_back(job);
  }
  return seal_store(data, kJobStoreFile, json::write_compact(list));
}

}  // namespace halvorine

#include "data/private_store.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>

#include "common/base64.h"
#include "common/file_io.h"
#include "common/json.h"
#include "common/json_node.h"
#include "common/json_record.h"
#include "common/temporary_name.h"
#include "data/sealing_sink.h"
#include "platform/crypto.h"

namespace halvorine {

Result<std::string> decrypt_private_json(std::string_view envelope_text, ByteView key);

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

Result<std::filesystem::path> store_path(LocalData& data, const char* file_name) {
  auto directory = data.app_data_path();
  if (!directory) {
    return fail(directory.error());
  }
  return *directory / file_name;
}

// The envelope as this program writes it: compact, keys sorted, Base64 needing no escapes.
constexpr std::string_view kEnvelopeStart = R"({"ciphertext":")";
constexpr std::string_view kEnvelopeNonce = R"(","nonce":")";
constexpr std::string_view kEnvelopeEnd = R"(","version":1})";

// The nonce's Base64 in what follows the ciphertext of an envelope in exactly the written form
// (white space may follow it); std::nullopt for anything else.
std::optional<std::string_view> written_form_nonce(std::string_view after_ciphertext) {
  if (!after_ciphertext.starts_with(kEnvelopeNonce)) {
    return std::nullopt;
  }
  const std::size_t nonce_start = kEnvelopeNonce.size();
  const std::size_t nonce_end = after_ciphertext.find('"', nonce_start);
  if (nonce_end == std::string_view::npos ||
      after_ciphertext.substr(nonce_end).substr(0, kEnvelopeEnd.size()) != kEnvelopeEnd) {
    return std::nullopt;
  }
  const std::string_view nonce = after_ciphertext.substr(nonce_start, nonce_end - nonce_start);
  const std::string_view rest = after_ciphertext.substr(nonce_end + kEnvelopeEnd.size());
  if (nonce.find('\\') != std::string_view::npos ||
      rest.find_first_not_of(" \t\r\n") != std::string_view::npos) {
    return std::nullopt;
  }
  return nonce;
}

// The ciphertext (with its tag) and the nonce of an envelope of the written form.
struct DecodedEnvelope {
  std::unique_ptr<std::uint8_t[]> sealed;
  std::size_t sealed_size = 0;
  Bytes nonce;
};

// The file is read in pieces of this size (a whole number of Base64 groups).
constexpr std::size_t kReadPieceSize = 256 * 1024;
static_assert(kReadPieceSize % 4 == 0);
// What follows the ciphertext of the written form is short; anything longer is read as general
// JSON.
constexpr std::size_t kWrittenTailLimit = 4096;

// Reads a store file of the written form, decoding its ciphertext's Base64 piece by piece into a
// buffer of the decoded size, so that the file's text is never held whole. std::nullopt for
// anything else, damaged Base64 included: the general reading then reads the whole text and names
// the error.
Result<std::optional<DecodedEnvelope>> read_written_form(FileReader& file) {
  using Decoded = std::optional<DecodedEnvelope>;
  // Room in front of each piece for the group carried from the one before.
  constexpr std::size_t kCarryRoom = 4;
  auto buffer = std::make_unique_for_overwrite<char[]>(kCarryRoom + kReadPieceSize);
  char* const piece = buffer.get() + kCarryRoom;
  auto start = file.read(std::span<char>(piece, kEnvelopeStart.size()));
  if (!start) {
    return fail(start.error());
  }
  if (std::string_view(piece, *start) != kEnvelopeStart) {
    return Decoded();
  }
  DecodedEnvelope envelope;
  const std::size_t capacity = file.size() / 4 * 3;
  envelope.sealed = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
  std::size_t carried = 0;
  std::string after_ciphertext;
  bool at_end = false;
  while (!at_end) {
    auto count = file.read(std::span<char>(piece, kReadPieceSize));
    if (!count) {
      return fail(count.error());
    }
    at_end = *count < kReadPieceSize;
    char* const text = piece - carried;
    const std::size_t length = carried + *count;
    if (!after_ciphertext.empty()) {
      after_ciphertext.append(text, length);
      if (after_ciphertext.size() > kWrittenTailLimit) {
        return Decoded();
      }
      continue;
    }
    const auto* quote = static_cast<const char*>(std::memchr(text, '"', length));
    if (quote == nullptr && at_end) {
      return Decoded();
    }
    // Pieces hold whole groups. Until the closing quote is seen, the last group waits for the
    // next piece, since it may be the padded one that ends the text; padding anywhere else is
    // damage.
    const std::size_t groups =
        quote != nullptr ? static_cast<std::size_t>(quote - text) : length - kCarryRoom;
    if (quote == nullptr && groups > 0 && text[groups - 1] == '=') {
      return Decoded();
    }
    const std::size_t room = groups / 4 * 3;
    if (room > capacity - envelope.sealed_size) {
      return Decoded();
    }
    auto decoded = base64::decode_standard_into(
        std::string_view(text, groups),
        std::span<std::uint8_t>(envelope.sealed.get() + envelope.sealed_size, room));
    if (!decoded) {
      return Decoded();
    }
    envelope.sealed_size += decoded->size();
    if (quote != nullptr) {
      after_ciphertext.assign(quote, static_cast<std::size_t>(text + length - quote));
      carried = 0;
    } else {
      carried = length - groups;
      std::memmove(piece - carried, text + groups, carried);
    }
  }
  const auto nonce_text = written_form_nonce(after_ciphertext);
  if (!nonce_text) {
    return Decoded();
  }
  auto nonce = base64::decode_standard(*nonce_text);
  if (!nonce || nonce->size() != platform::kGcmNonceSize) {
    return Decoded();
  }
  envelope.nonce = std::move(*nonce);
  return Decoded(std::move(envelope));
}

template <class Content>
Result<Content> open_store(LocalData& data, const char* file_name, Content empty) {
  auto path = store_path(data, file_name);
  if (!path) {
    return fail(path.error());
  }
  // No file: the keychain is not touched.
  struct stat metadata {};
  if (::stat(path->c_str(), &metadata) != 0) {
    return empty;
  }
  auto file = FileReader::open(*path);
  if (!file) {
    return fail(file.error());
  }
  auto decoded = read_written_form(*file);
  if (!decoded) {
    return fail(decoded.error());
  }
  auto key = private_store_key(data);
  if (!key) {
    return fail(key.error());
  }
  std::string general_payload;
  std::string_view payload;
  if (*decoded) {
    // Decrypted where it lies.
    const std::span<std::uint8_t> sealed((*decoded)->sealed.get(), (*decoded)->sealed_size);
    auto cipher = platform::AesGcm::with_key(key->view());
    if (!cipher || !cipher->open((*decoded)->nonce, sealed, sealed.data())) {
      return fail("Private store authentication failed");
    }
    payload = as_text(sealed.first(sealed.size() - platform::kGcmTagSize));
  } else {
    auto text = read_file(*path);
    if (!text) {
      return fail(text.error());
    }
    auto opened = decrypt_private_json(*text, key->view());
    if (!opened) {
      return fail(opened.error());
    }
    general_payload = std::move(*opened);
    payload = general_payload;
  }
  auto content = json::read_text<Content>(payload);
  if (!content) {
    return fail("Private store content is invalid");
  }
  return std::move(*content);
}

// The payload goes through the sealing sink in pieces of this size: large enough that handing a
// piece to the next thread costs little beside the work on it, small enough that a store of a
// megabyte or two is still shared out.
constexpr std::size_t kSealPieceSize = 512 * 1024;

// `write_payload` writes the payload's JSON into the writer it is given.
template <class WritePayload>
Status seal_store(LocalData& data, const char* file_name, WritePayload&& write_payload) {
  const LocalData::SaveUnderWay under_way(data);
  auto found = store_path(data, file_name);
  if (!found) {
    return fail(found.error());
  }
  const auto& path = *found;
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
  auto cipher = platform::AesGcm::with_key(key->view());
  if (!cipher) {
    return fail(cipher.error());
  }
  if (auto begun = cipher->begin_seal(*nonce); !begun) {
    return begun;
  }
  auto file = FileReplacement::begin(path, temporary);
  if (!file) {
    return fail(file.error());
  }
  if (auto started = file->write(kEnvelopeStart); !started) {
    return started;
  }
  SealingSink sink(*cipher, *file, kSealPieceSize);
  {
    json::Writer writer(json::Writer::Style::compact, sink, kSealPieceSize);
    write_payload(writer);
    writer.finish();
  }
  if (auto sealed = sink.finish(); !sealed) {
    return sealed;
  }
  std::string tail(kEnvelopeNonce);
  tail += base64::encode_standard(*nonce);
  tail += kEnvelopeEnd;
  if (auto written = file->write(tail); !written) {
    return written;
  }
  return file->commit();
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
  return seal_store(data, kConversationStoreFile, [&](json::Writer& writer) {
    json::Codec<ConversationStore>::write(writer, store);
  });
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
  // Written as the list it is stored as, in the table's order, without copying the jobs.
  return seal_store(data, kJobStoreFile, [&](json::Writer& writer) {
    writer.begin_array();
    for (const auto& [id, job] : jobs) {
      write_shown_job(writer, job);
    }
    writer.end_array();
  });
}

}  // namespace halvorine

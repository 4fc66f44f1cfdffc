/*
 * Reads minisign public keys and checks minisign signatures with OpenSSL's Ed25519. Verification
 * goes from cheap to costly: the shape of the signature text, the algorithm and the key id are
 * checked before the file is opened. Then the signature over the file is verified, and after it
 * the one over the trusted comment; success needs both.
 */
#include "platform/minisign.h"

#include <openssl/evp.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/base64.h"

namespace halvorine::platform {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::size_t kSignatureLength = 64;

struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using MdContext = std::unique_ptr<EVP_MD_CTX, MdContextFree>;

// Lines without their line ends (LF, or CRLF); a last line end is optional.
std::vector<std::string_view> lines_of(std::string_view text) {
  // The views point into `text`, which must outlive them.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (line.ends_with('\r')) {
      line.remove_suffix(1);
    }
    lines.push_back(line);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  return lines;
}

// `signature` must point to kSignatureLength bytes. A key or context that cannot be set up gives
// false, just like a signature that does not match.
bool ed25519_verify(const MinisignPublicKey& key, const std::uint8_t* signature,
                    const std::uint8_t* message, std::size_t length) {
  const Pkey pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.key.data(), key.key.size()));
  const MdContext context(EVP_MD_CTX_new());
  // The digest type is null because Ed25519 does its own hashing inside OpenSSL.
  if (!pkey || !context ||
      EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) {
    return false;
  }
  // The call can also return a negative number on an error, so anything but 1 is a refusal.
  return EVP_DigestVerify(context.get(), signature, kSignatureLength, message, length) == 1;
}

// Hashes in pieces of 64 KiB, so memory use does not grow with the size of the file.
Result<std::vector<std::uint8_t>> blake2b512_of(const std::filesystem::path& file) {
  std::ifstream input(file, std::ios::binary);
  const MdContext context(EVP_MD_CTX_new());
  if (!input || !context || EVP_DigestInit_ex(context.get(), EVP_blake2b512(), nullptr) != 1) {
    return fail("the downloaded update cannot be read");
  }
  std::vector<char> buffer(1 << 16);
  while (input) {
    input.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    // The last, short read sets the stream's fail state but still delivers bytes; gcount tells how
    // many, so the tail is hashed before the loop ends.
    if (input.gcount() > 0 && EVP_DigestUpdate(context.get(), buffer.data(),
                                               static_cast<std::size_t>(input.gcount())) != 1) {
      return fail("the downloaded update cannot be hashed");
    }
  }
  // Reaching the end sets eof and fail, not bad, which tells a read error from a normal end.
  if (input.bad()) {
    return fail("the downloaded update cannot be read");
  }
  std::vector<std::uint8_t> digest(EVP_MAX_MD_SIZE);
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1) {
    return fail("the downloaded update cannot be hashed");
  }
  digest.resize(length);
  return digest;
}

// The legacy form signs the content itself and the verify call takes it in one piece, so the file
// is held in memory.
Result<std::vector<std::uint8_t>> whole_file(const std::filesystem::path& file) {
  std::ifstream input(file, std::ios::binary);
  if (!input) {
    return fail("the downloaded update cannot be read");
  }
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(input), {});
}

}  // namespace

Result<MinisignPublicKey> read_minisign_public_key(std::string_view text) {
  std::string key_line(text);
  // A key line is 42 bytes in Base64: 42 / 3 * 4 = 56 characters. Text of another length is tried
  // as a whole file.
  if (text.size() != 56) {
    // The Base64 of the whole public-key file: its second line is the key.
    const auto file = base64::decode_standard(text);
    if (!file) {
      return fail("the update public key is not Base64: " + file.error());
    }
    const std::string content(file->begin(), file->end());
    const auto lines = lines_of(content);
    if (lines.size() != 2 || !lines[0].starts_with(kUntrustedPrefix)) {
      return fail("the update public key is not a minisign public key");
    }
    key_line = std::string(lines[1]);
  }
  const auto bytes = base64::decode_standard(key_line);
  // The 42 bytes are 2 for the algorithm, 8 for the key id and 32 for the key, which is why the
  // copies below start at 2 and 10.
  if (!bytes || bytes->size() != 42 || (*bytes)[0] != 'E' || (*bytes)[1] != 'd') {
    return fail("the update public key is not a minisign Ed25519 public key");
  }
  MinisignPublicKey key;
  std::copy_n(bytes->begin() + 2, key.key_id.size(), key.key_id.begin());
  std::copy_n(bytes->begin() + 10, key.key.size(), key.key.begin());
  return key;
}

Status verify_minisign(const std::filesystem::path& file, std::string_view signature,
                       const MinisignPublicKey& key) {
  const auto lines = lines_of(signature);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) ||
      !lines[2].starts_with(kTrustedPrefix)) {
    return fail("the update signature is not a minisign signature");
  }
  const auto file_signature = base64::decode_standard(lines[1]);
  const auto global_signature = base64::decode_standard(lines[3]);
  // The sizes are settled here, 2 + 8 + 64 = 74 bytes for the file signature, so the fixed offsets
  // used below stay in range.
  if (!file_signature || file_signature->size() != 2 + 8 + kSignatureLength || !global_signature ||
      global_signature->size() != kSignatureLength) {
    return fail("the update signature is not a minisign signature");
  }
  const bool prehashed = (*file_signature)[0] == 'E' && (*file_signature)[1] == 'D';
  const bool legacy = (*file_signature)[0] == 'E' && (*file_signature)[1] == 'd';
  if (!prehashed && !legacy) {
    return fail("the update signature uses an unknown algorithm");
  }
  // Tells a wrong key apart from a damaged file, before the file is read.
  if (!std::equal(key.key_id.begin(), key.key_id.end(), file_signature->begin() + 2)) {
    return fail("the update was signed with a different key");
  }
  const std::uint8_t* signature_bytes = file_signature->data() + 10;
  const auto message = prehashed ? blake2b512_of(file) : whole_file(file);
  if (!message) {
    return fail(message.error());
  }
  if (!ed25519_verify(key, signature_bytes, message->data(), message->size())) {
    return fail("the update signature does not match the downloaded archive");
  }
  // The global signature covers the file signature followed by the trusted comment.
  std::vector<std::uint8_t> signed_comment(signature_bytes, signature_bytes + kSignatureLength);
  // The prefix is not part of what was signed. As the file signature comes first in the signed
  // bytes, a trusted comment taken from another signature does not verify.
  const auto comment = lines[2].substr(kTrustedPrefix.size());
  signed_comment.insert(signed_comment.end(), comment.begin(), comment.end());
  if (!ed25519_verify(key, global_signature->data(), signed_comment.data(),
                      signed_comment.size())) {
    return fail("the update signature's trusted comment does not verify");
  }
  return {};
}

}  // namespace halvorine::platform

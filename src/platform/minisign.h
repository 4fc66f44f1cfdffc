#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "common/result.h"

namespace halvorine::platform {

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// Reads a minisign public key: its Base64 key line, or the Base64 of the whole public-key file
// (both lines).
Result<MinisignPublicKey> read_minisign_public_key(std::string_view text);

// Checks the minisign signature file `signature` of `file` against `key`: the key id, the
// signature over the file (prehashed "ED" with BLAKE2b-512, or the legacy "Ed" over the file
// itself) and the global signature over the trusted comment.
Status verify_minisign(const std::filesystem::path& file, std::string_view signature,
                       const MinisignPublicKey& key);

}  // namespace halvorine::platform

#include "platform/activation_address.h"

#include <sys/stat.h>

#include <openssl/evp.h>

namespace halvorine::platform {
namespace {

// The data folder is the program's own: one fixed name there is enough.
constexpr const char* kDataFolderSocketName = ".activation.sock";

std::string hex_sha256(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
  constexpr const char* kHex = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  return hex;
}

bool is_private_folder(const std::filesystem::path& folder, uid_t uid) {
  struct stat metadata {};
  return ::stat(folder.c_str(), &metadata) == 0 && S_ISDIR(metadata.st_mode) &&
         metadata.st_uid == uid && (metadata.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

ActivationAddress activation_address_for(
    const std::filesystem::path& data_directory,
    const std::optional<std::filesystem::path>& runtime_directory, uid_t uid) {
  if (runtime_directory && runtime_directory->is_absolute() &&
      is_private_folder(*runtime_directory, uid)) {
    // The runtime folder serves every data folder of the user's: the name tells them apart. Half
    // the digest keeps it short and still unique to the folder.
    return {.folder = *runtime_directory,
            .name = "halvorine-" + hex_sha256(data_directory.string()).substr(0, 32),
            .in_data_folder = false};
  }
  return {.folder = data_directory, .name = kDataFolderSocketName, .in_data_folder = true};
}

}  // namespace halvorine::platform

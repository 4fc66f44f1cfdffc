#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"

namespace halvorine::platform {

// An update the endpoint offers: its version, the archive's address and the minisign signature
// file's text.
struct UpdateOffer {
  std::string version;
  std::string url;
  std::string signature;
};

// Called for every received chunk: its length and the download's total length when the server
// gave one.
using DownloadProgress =
    std::function<void(std::uint64_t chunk_length, std::optional<std::uint64_t> total_length)>;

// The self-updater: finds, downloads, verifies and installs signed updates of the install tree
// that holds the running program, then starts the new program in place of this process.
class Updater {
 public:
  virtual ~Updater() = default;
  // No update (std::nullopt) or the offered one, newer than the running version.
  virtual Result<std::optional<UpdateOffer>> check() = 0;
  // Downloads, verifies the signature, unpacks and swaps the new tree in. The old tree is kept
  // until `restart` has succeeded.
  virtual Status download_and_install(const UpdateOffer& offer,
                                      const DownloadProgress& progress) = 0;
  // Runs the installed program with this process's arguments in place of this process. Returns
  // only when that failed; the old tree is then back in place.
  virtual Status restart() = 0;
};

struct UpdaterSettings {
  // The endpoint template with {{target}}, {{arch}} and {{current_version}}.
  std::string endpoint;
  // A minisign public key: the Base64 key line, or the Base64 of the whole public-key file.
  std::string public_key;
  std::string current_version;
  // The running program, as a file inside `<install tree>/bin/`.
  std::filesystem::path program;
  // The application identifier that the tree's marker file must name.
  std::string identifier;
  // Folders never taken for the install tree ("/", "/usr", the home folder…), compared by device
  // and inode.
  std::vector<std::filesystem::path> shared_folders;
  // Test builds only: a CA file trusted in place of the system store. Never set by the product.
  std::optional<std::filesystem::path> test_only_ca_file;
  // A larger download is stopped while it arrives.
  std::uint64_t download_limit = std::uint64_t{512} << 20;  // more than any release
};

// The kernel's name for this machine's architecture ("x86_64", "aarch64").
std::string machine_architecture();

// The file of the running program (/proc/self/exe), or the program installed at its path since.
Result<std::filesystem::path> running_program();

// `running` as /proc/self/exe reads it, without the mark of a file replaced while it ran when
// a program stands at that path again.
std::filesystem::path installed_program(const std::filesystem::path& running);

using UpdaterFactory = std::function<Result<std::unique_ptr<Updater>>()>;

// An updater for the settings; fails on a key or an endpoint that cannot be used, and for a program
// that is not inside an install tree of its own (a shared folder, a folder without the marker, or
// one that holds more or less than its install list), before anything is asked of the endpoint.
// The tree is checked again just before it is replaced.
Result<std::unique_ptr<Updater>> make_updater(const UpdaterSettings& settings);

// Removes what an earlier update left beside the program's own install tree (the previous tree,
// once the program started from the new one; unfinished downloads and staging folders), but only
// while that tree is complete.
void remove_update_leftovers(const UpdaterSettings& settings);

}  // namespace halvorine::platform

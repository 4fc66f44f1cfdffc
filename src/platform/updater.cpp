/*
 * Drives a self-update from the check to the restart: the endpoint's answer becomes an offer, and
 * the offered archive is downloaded beside the install tree, verified against the public key,
 * unpacked into a staging folder and exchanged with the tree. `make_updater` makes the checks that
 * need no network and hands the key and paths to a `SystemUpdater`, which keeps them for its whole
 * life. `restart` belongs after a finished `download_and_install`, because the previous tree left
 * by that call is what it rolls back to when the new program cannot be started.
 */
#include "platform/updater.h"

#include <sys/utsname.h>

#include <string>
#include <string_view>
#include <system_error>

#include "common/os_error.h"
#include "platform/minisign.h"
#include "platform/update_archive.h"
#include "platform/update_install.h"
#include "platform/updater_download.h"
#include "platform/updater_manifest.h"

namespace halvorine::platform {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTarget = "linux";

TreeOwnership ownership(const UpdaterSettings& settings) {
  return {.identifier = settings.identifier, .shared_folders = settings.shared_folders};
}

class SystemUpdater final : public Updater {
 public:
  SystemUpdater(UpdaterSettings settings, MinisignPublicKey key, InstallPaths paths)
      : settings_(std::move(settings)), key_(key), paths_(std::move(paths)) {}

  Result<std::optional<UpdateOffer>> check() override {
    const std::string url = update_endpoint_url(settings_.endpoint, kTarget, machine_architecture(),
                                                settings_.current_version);
    const auto answer = fetch_update_answer(url, trust());
    if (!answer) {
      return fail(answer.error());
    }
    return read_update_answer(answer->status, answer->body, settings_.current_version);
  }

  // Clears an earlier run's files first, because `stage_and_swap` treats an existing staging
  // folder as an error. The archive is removed after success and failure alike, and cleanup errors
  // are dropped so that the caller gets the result of the install itself.
  Status download_and_install(const UpdateOffer& offer, const DownloadProgress& progress) override {
    remove_leftovers(paths_);
    std::optional<FolderIdentity> staging;
    auto installed = stage_and_swap(offer, progress, staging);
    std::error_code ignored;
    fs::remove(paths_.download, ignored);
    // Only the folder this run made: after a swap undone halfway something else may stand there.
    if (!installed && staging && folder_identity(paths_.staging) == staging) {
      fs::remove_all(paths_.staging, ignored);
    }
    return installed;
  }

  Status restart() override {
    auto arguments = own_arguments();
    if (!arguments) {
      (void)roll_back(paths_);
      return fail(arguments.error());
    }
    // `exec_program` returns only on failure, so everything below is the way back to the old tree.
    // When that fails too, both error texts are joined.
    const auto started = exec_program(paths_.program, *arguments);
    if (auto restored = roll_back(paths_); !restored) {
      return fail(started.error() + "; " + restored.error());
    }
    return started;
  }

 private:
  UpdateTrust trust() const {
    return {.test_only_ca_file = settings_.test_only_ca_file,
            .download_limit = settings_.download_limit};
  }

  Status stage_and_swap(const UpdateOffer& offer, const DownloadProgress& progress,
                        std::optional<FolderIdentity>& staging) {
    if (auto downloaded = download_update(offer.url, paths_.download, trust(), progress);
        !downloaded) {
      return downloaded;
    }
    // Must stay ahead of the unpacking: nothing from the archive is written out as files until its
    // signature has matched.
    if (auto verified = verify_minisign(paths_.download, offer.signature, key_); !verified) {
      return verified;
    }
    std::error_code error;
    // `create_directory` returns false without an error when the folder exists already. That case
    // is made an error here, so the new tree is not unpacked over files of another origin.
    if (!fs::create_directory(paths_.staging, error) && !error) {
      error = std::make_error_code(std::errc::file_exists);
    }
    // The tree's own folder is not in the archive: give it the usual mode, not the umask's.
    if (!error) {
      fs::permissions(paths_.staging, fs::perms(0755), error);
    }
    if (error) {
      return fail("cannot write beside the install tree " + paths_.tree.string() + ": " +
                  os_error_text(error));
    }
    // Recorded before unpacking starts, so that after a failed unpack or swap the caller has an
    // identity to compare before it deletes the folder.
    staging = folder_identity(paths_.staging);
    if (auto unpacked = unpack_update_archive(paths_.download, paths_.staging); !unpacked) {
      return unpacked;
    }
    return swap_in_staged_tree(paths_, ownership(settings_));
  }

  UpdaterSettings settings_;
  MinisignPublicKey key_;
  InstallPaths paths_;
};

}  // namespace

std::string machine_architecture() {
  utsname name{};
  if (::uname(&name) != 0) {
    return "unknown";
  }
  return name.machine;
}

fs::path installed_program(const fs::path& running) {
  // The kernel marks a program whose file was replaced while it ran; the installed program is
  // the one that now stands at its path.
  constexpr std::string_view kReplaced = " (deleted)";
  const std::string text = running.string();
  if (!text.ends_with(kReplaced)) {
    return running;
  }
  // Cuts the ten characters of the mark: `/opt/x/bin/app (deleted)` becomes `/opt/x/bin/app`. When
  // no regular file is there, or the test itself fails, the path is returned as it was read.
  fs::path installed = text.substr(0, text.size() - kReplaced.size());
  std::error_code error;
  return fs::is_regular_file(installed, error) ? installed : running;
}

Result<fs::path> running_program() {
  std::error_code error;
  auto program = fs::read_symlink("/proc/self/exe", error);
  if (error) {
    return fail("cannot find the running program: " + os_error_text(error));
  }
  return installed_program(program);
}

Result<std::unique_ptr<Updater>> make_updater(const UpdaterSettings& settings) {
  if (settings.endpoint.empty()) {
    return fail("no update endpoint is configured");
  }
  auto key = read_minisign_public_key(settings.public_key);
  if (!key) {
    return fail(key.error());
  }
  auto paths = install_paths_for(settings.program, ownership(settings));
  if (!paths) {
    return fail(paths.error());
  }
  return std::make_unique<SystemUpdater>(settings, *key, *std::move(paths));
}

void remove_update_leftovers(const UpdaterSettings& settings) {
  remove_leftovers_beside(settings.program, ownership(settings));
}

}  // namespace halvorine::platform

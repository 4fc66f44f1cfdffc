/*
 * Builds the self-updater's settings and the factories that make updaters from them. Factories can
 * be stacked: one makes a plain updater, the other wraps what a given factory makes so that a hook
 * runs ahead of the restart. The settings are put together when the factory is called, not when it
 * is created.
 */
#include "app/update_setup.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "config/build_settings.h"
#include "platform/update_install.h"

namespace halvorine {
namespace {

std::vector<std::filesystem::path> shared_folders_of_this_user() {
  const auto home = platform::home_folder();
  return platform::shared_folders(home, platform::data_home_folder(home));
}

// Owns the real updater and forwards to it; only `restart` adds something. The hook is called
// without a check, and an empty `std::function` would throw, so this class must be given a real
// one.
class UpdaterWithRestartHook final : public platform::Updater {
 public:
  UpdaterWithRestartHook(std::unique_ptr<platform::Updater> updater,
                         std::function<void()> before_restart)
      : updater_(std::move(updater)), before_restart_(std::move(before_restart)) {}

  Result<std::optional<platform::UpdateOffer>> check() override { return updater_->check(); }

  Status download_and_install(const platform::UpdateOffer& offer,
                              const platform::DownloadProgress& progress) override {
    return updater_->download_and_install(offer, progress);
  }

  Status restart() override {
    // The hook has to come first, because a successful restart does not return. It has therefore
    // also run when the restart then fails.
    before_restart_();
    return updater_->restart();
  }

 private:
  std::unique_ptr<platform::Updater> updater_;
  std::function<void()> before_restart_;
};

}  // namespace

platform::UpdaterSettings builtin_updater_settings() {
  // The double-braced parts stay in the endpoint as they are; nothing here fills them in. If the
  // running program's path cannot be found, the settings carry an empty path instead of an error.
  return {.endpoint = std::string(build_settings::kCloudBaseUrl) +
                      "/v1/updates/{{target}}/{{arch}}/{{current_version}}",
          .public_key = build_settings::kUpdatePublicKey,
          .current_version = build_settings::kVersion,
          .program = platform::running_program().value_or(std::filesystem::path()),
          .identifier = build_settings::kIdentifier,
          .shared_folders = shared_folders_of_this_user(),
          .test_only_ca_file = std::nullopt};
}

platform::UpdaterFactory updater_factory(std::function<void(platform::UpdaterSettings&)> adjust) {
  return [adjust = std::move(adjust)]() -> Result<std::unique_ptr<platform::Updater>> {
    auto settings = builtin_updater_settings();
    // `adjust` changes settings made for this call alone, so its changes do not add up from one
    // updater to the next.
    if (adjust) {
      adjust(settings);
    }
    return platform::make_updater(settings);
  };
}

platform::UpdaterFactory calling_before_restart(platform::UpdaterFactory factory,
                                                std::function<void()> before_restart) {
  return
      [factory = std::move(factory),
       before_restart = std::move(before_restart)]() -> Result<std::unique_ptr<platform::Updater>> {
        auto updater = factory ? factory() : fail("the self-updater is not configured");
        if (!updater || !before_restart) {
          return updater;
        }
        // The hook is copied, not moved, since the factory may be called again.
        return std::make_unique<UpdaterWithRestartHook>(*std::move(updater), before_restart);
      };
}

}  // namespace halvorine

#include "app/update_setup.h"

#include "config/build_settings.h"
#include "platform/update_install.h"

namespace halvorine {

platform::UpdaterSettings builtin_updater_settings() {
  return {.endpoint = std::string(build_settings::kCloudBaseUrl) +
                      "/v1/updates/{{target}}/{{arch}}/{{current_version}}",
          .public_key = build_settings::kUpdatePublicKey,
          .current_version = build_settings::kVersion,
          .program = platform::running_program().value_or(std::filesystem::path()),
          .identifier = build_settings::kIdentifier,
          .shared_prefixes = platform::shared_prefixes(platform::home_folder()),
          .test_only_ca_file = std::nullopt};
}

platform::UpdaterFactory updater_factory(std::function<void(platform::UpdaterSettings&)> adjust) {
  return [adjust = std::move(adjust)]() -> Result<std::unique_ptr<platform::Updater>> {
    auto settings = builtin_updater_settings();
    if (adjust) {
      adjust(settings);
    }
    return platform::make_updater(settings);
  };
}

}  // namespace halvorine

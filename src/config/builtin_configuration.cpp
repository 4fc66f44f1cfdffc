#include "config/builtin_configuration.h"

#include "config/build_settings.h"

namespace halvorine {

Result<BuiltinConfiguration> build_configuration() {
  BuiltinConfiguration configuration{
      .product_name = "Halvorine",
      .version = build_settings::kVersion,
      .identifier = build_settings::kIdentifier,
      .cloud_base_url = build_settings::kCloudBaseUrl,
  };
  if (configuration.identifier.empty() || configuration.cloud_base_url.empty()) {
    return fail("the identifier and the cloud base URL must not be empty");
  }
  return configuration;
}

}  // namespace halvorine

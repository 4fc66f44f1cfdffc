/*
 * Assembles the compiled-in configuration from the build settings, with the cloud base URL feeding
 * both the security policy and the update endpoint. The policy comes first, so a base URL it
 * rejects fails the call before the rest is filled in.
 */
#include "config/builtin_configuration.h"

#include "config/build_settings.h"
#include "config/content_security_policy.h"

namespace halvorine {

Result<BuiltinConfiguration> build_configuration() {
  const std::string cloud_base_url = build_settings::kCloudBaseUrl;
  auto policy = base_content_security_policy(cloud_base_url);
  if (!policy) {
    return fail(policy.error());
  }
  // The endpoint path is appended to the base URL as it stands, and its double-braced parts stay
  // literal here. The policy text is moved out, so `policy` is not read afterwards.
  BuiltinConfiguration configuration{
      .product_name = "Halvorine",
      .version = build_settings::kVersion,
      .identifier = build_settings::kIdentifier,
      .cloud_base_url = cloud_base_url,
      .package =
          {
              .name = "Halvorine",
              .version = build_settings::kVersion,
              .authors = {"Brastowick"},
              .description = "Private Pebble AI agent control for macOS",
              .package_name = "halvorine",
          },
      .content_security_policy = std::move(*policy),
      .updater =
          {
              .endpoints = {cloud_base_url + "/v1/updates/{{target}}/{{arch}}/{{current_version}}"},
              .pubkey = build_settings::kUpdatePublicKey,
          },
  };
  if (configuration.identifier.empty() || configuration.updater.pubkey.empty()) {
    return fail("the identifier and the update public key must not be empty");
  }
  return configuration;
}

}  // namespace halvorine

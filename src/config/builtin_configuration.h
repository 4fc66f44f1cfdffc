#pragma once

#include <string>
#include <vector>

#include "common/result.h"

namespace halvorine {

// Kept beside the configuration; the packaging reads it.
struct PackageInformation {
  std::string name;
  std::string version;
  std::vector<std::string> authors;
  std::string description;
  std::string package_name;
};

// The self-updater's settings: where to ask for a release and whose signature to trust.
struct UpdaterConfiguration {
  // URL templates with {{target}}, {{arch}} and {{current_version}} placeholders.
  std::vector<std::string> endpoints;
  std::string pubkey;
};

// The configuration compiled into the program. The window is not part of it: setup creates it.
struct BuiltinConfiguration {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string cloud_base_url;
  PackageInformation package;
  // Every page is served under this policy, with its script hashes added.
  std::string content_security_policy;
  UpdaterConfiguration updater;
};

Result<BuiltinConfiguration> build_configuration();

}  // namespace halvorine

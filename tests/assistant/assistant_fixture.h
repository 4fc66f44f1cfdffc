#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "data/local_data.h"
#include "data/relay_link.h"
#include "data/settings_file.h"
#include "support/fake_relay.h"
#include "support/memory_secret_store.h"
#include "support/temp_dir.h"

namespace halvorine::testing {

// Local data in a temporary directory with an in-memory keychain.
class AssistantTest : public ::testing::Test {
 protected:
  // Pairs this "Mac" with a relay at `url`.
  void link_relay(const std::string& url) {
    RelayLink link;
    link.relayUrl = url;
    link.deviceId = "mac-1";
    link.deviceToken = "token-1";
    link.routeId = "route-1";
    ASSERT_TRUE(save_relay_link(data, link));
  }

  // Written directly: saving through the settings operation would also push preferences.
  void write_settings(const AppSettings& settings) {
    write_text_file(dir.path() / kSettingsFileName, json::write_pretty(settings));
  }

  std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();
  TempDir dir;
  LocalData data{dir.path(), secrets};
};

// A URL on 127.0.0.1 where nothing listens any more.
inline std::string closed_port_url() {
  test_support::FakeRelay gone;
  return gone.url();
}

}  // namespace halvorine::testing

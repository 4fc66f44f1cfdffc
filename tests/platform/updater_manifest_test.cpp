/*
 * Checks how updates are found and unpacked: filling in the endpoint URL, ordering versions,
 * turning a server answer into an offer, and judging the paths and links an archive names. The
 * tests pass literal inputs straight to the functions, so they need no server and no archive on
 * disk. Reading an answer rests on version ordering, because a manifest is an offer only when its
 * version is above the running one.
 */
#include "platform/updater_manifest.h"

#include <gtest/gtest.h>

#include "platform/update_archive.h"

namespace halvorine::platform {
namespace {

TEST(UpdaterManifestTest, EndpointPlaceholdersAreFilledIn) {
  EXPECT_EQ(
      update_endpoint_url("https://c.example/v1/updates/{{target}}/{{arch}}/{{current_version}}",
                          "linux", "aarch64", "0.3.3"),
      "https://c.example/v1/updates/linux/aarch64/0.3.3");
}

TEST(UpdaterManifestTest, VersionsOrderBySemanticVersionPrecedence) {
  struct Case {
    const char* left;
    const char* right;
    std::optional<int> order;
  };
  // Numeric parts compare as numbers, where text order would differ: 0.3.10 is above 0.3.9 and
  // beta.2 is below beta.11. A word ranks above a number, so rc.1 beats 1, and build data after
  // `+` does not count. The `nullopt` rows have a left side that does not parse, for example
  // through a missing part or a leading zero.
  const Case cases[] = {
      {"0.3.3", "0.3.3", 0},
      {"0.3.10", "0.3.9", 1},
      {"1.0.0", "0.99.99", 1},
      {"0.3.3-rc.1", "0.3.3", -1},
      {"1.0.0-alpha", "1.0.0-alpha.1", -1},
      {"1.0.0-alpha.beta", "1.0.0-beta", -1},
      {"1.0.0-beta.2", "1.0.0-beta.11", -1},
      {"1.0.0-rc.1", "1.0.0-1", 1},
      {"0.3.4+build.7", "0.3.4", 0},
      {"0.3", "0.3.3", std::nullopt},
      {"0.03.3", "0.3.3", std::nullopt},
      {"v0.4.0", "0.3.3", std::nullopt},
      {"0.4.0-", "0.3.3", std::nullopt},
      {"0.4.0-01", "0.3.3", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compare_versions(c.left, c.right), c.order) << c.left << " vs " << c.right;
  }
}

TEST(UpdaterManifestTest, OnlyAWellFormedNewerManifestIsAnOffer) {
  const std::string good =
      R"({"version":"0.4.0","url":"https://h/a.tar.gz","signature":"sig","notes":"x"})";
  auto offer = read_update_answer(200, good, "0.3.3");
  // The outer value tells success from failure and the inner one tells an offer from none, so both
  // must hold before the double dereference.
  ASSERT_TRUE(offer && *offer);
  EXPECT_EQ((*offer)->version, "0.4.0");
  EXPECT_EQ((*offer)->url, "https://h/a.tar.gz");
  EXPECT_EQ((*offer)->signature, "sig");

  // Being up to date is a success without an offer: status 204, or a manifest for 0.4.0 when 0.4.0
  // is already running.
  EXPECT_EQ(read_update_answer(204, "", "0.3.3"), std::nullopt);
  EXPECT_EQ(read_update_answer(200, good, "0.4.0"), std::nullopt);

  struct Failure {
    long status;
    const char* body;
    const char* error;
  };
  const Failure failures[] = {
      {500, "", "the update server answered with status 500"},
      {404, "{}", "the update server answered with status 404"},
      {200, "not json", "the update manifest is not JSON"},
      {200, "[]", "the update manifest is not a JSON object"},
      {200, R"({"url":"https://h/a","signature":"s"})",
       "the update manifest has no `version` text"},
      {200, R"({"version":"0.4.0","url":"http://h/a","signature":"s"})",
       "the update archive is not offered over HTTPS"},
      {200, R"({"version":"later","url":"https://h/a","signature":"s"})",
       "the update version `later` is not a semantic version"},
  };
  for (const auto& f : failures) {
    const auto answer = read_update_answer(f.status, f.body, "0.3.3");
    ASSERT_FALSE(answer) << f.body;
    // Only the opening is compared, which lets an error carry further detail after the fixed text.
    EXPECT_TRUE(answer.error().starts_with(f.error)) << answer.error();
  }
}

TEST(UpdateArchiveTest, MemberPathsAndLinkTargetsStayInsideTheTree) {
  for (const char* path : {"bin/halvorine", "./bin/x", "a/./b", "share/"}) {
    EXPECT_TRUE(is_safe_member_path(path)) << path;
  }
  // A path must name something below the root, so `a/..`, which leads back to the root itself, is
  // refused like those that climb out.
  for (const char* path : {"", ".", "./", "/etc/passwd", "../x", "bin/../../x", "a/.."}) {
    EXPECT_FALSE(is_safe_member_path(path)) << path;
  }
  struct Link {
    const char* member;
    const char* target;
    bool safe;
  };
  // Targets resolve from the member's own directory: `../lib/tool` seen from `bin/tool` is
  // `lib/tool`, while `c/../../../x` seen from `a/b` climbs one level above the root.
  const Link links[] = {
      {"lib/libx.so", "libx.so.1", true},
      {"bin/tool", "../lib/tool", true},
      {"a/b/c", "../../d", true},
      {"bin/tool", "../../outside", false},
      {"top", "..", false},
      {"bin/tool", "/usr/bin/env", false},
      {"a/b", "c/../../../x", false},
      {"a/b", "", false},
  };
  for (const auto& link : links) {
    EXPECT_EQ(is_safe_link_target(link.member, link.target), link.safe)
        << link.member << " -> " << link.target;
  }
}

}  // namespace
}  // namespace halvorine::platform

/*
 * Runs download_update and fetch_update_answer against a local TLS server whose certificate
 * authority is handed over in the trust settings. A download succeeds only when a complete archive
 * arrives over a trusted connection, whereas a fetch hands back the status and body even of an
 * error answer.
 */
#include "platform/updater_download.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/http_client.h"
#include "support/temp_dir.h"
#include "support/update_fixtures.h"

namespace halvorine::platform {
namespace {

class UpdaterDownloadTest : public ::testing::Test {
 protected:
  std::filesystem::path certs_folder() const {
    std::filesystem::create_directories(dir / "certs");
    return dir / "certs";
  }

  // The order of the members is needed: the certificates are written below dir, the server is
  // started with them, and the trust names their authority file.
  testing::TempDir dir;
  test_support::TestCertificates certificates =
      test_support::make_test_certificates(certs_folder());
  test_support::FakeUpdateServer server{certificates};
  UpdateTrust trust{.test_only_ca_file = certificates.ca_file};
};

TEST_F(UpdaterDownloadTest, ProgressReportsEveryChunkWithOrWithoutTheTotal) {
  const std::string bytes(100000, 'x');
  for (const bool with_length : {true, false}) {
    server.set_archive(bytes, with_length);
    const auto file = dir / (with_length ? "with.tar.gz" : "without.tar.gz");
    std::uint64_t received = 0;
    std::vector<std::optional<std::uint64_t>> totals;
    const auto done =
        download_update(server.url() + "/archive.tar.gz", file, trust,
                        [&](std::uint64_t length, std::optional<std::uint64_t> total) {
                          received += length;
                          totals.push_back(total);
                        });
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(received, bytes.size());
    EXPECT_EQ(std::filesystem::file_size(file), bytes.size());
    ASSERT_FALSE(totals.empty());
    // The total passed with the last chunk is 100000 when the server announces a length and empty
    // when it does not.
    EXPECT_EQ(totals.back(),
              with_length ? std::optional<std::uint64_t>(bytes.size()) : std::nullopt);
  }
}

TEST_F(UpdaterDownloadTest, UntrustedCutShortOrErrorAnswersFail) {
  server.set_archive(std::string(50000, 'x'), true, 1000);
  const auto cut = download_update(server.url() + "/archive.tar.gz", dir / "cut", trust, {});
  ASSERT_FALSE(cut);
  EXPECT_NE(cut.error().find("the download failed"), std::string::npos) << cut.error();

  server.set_archive("bytes");
  // The default trust lacks the test authority. The archive is complete this time, so the
  // certificate is the only reason left to fail.
  const auto untrusted =
      download_update(server.url() + "/archive.tar.gz", dir / "untrusted", UpdateTrust{}, {});
  EXPECT_FALSE(untrusted);

  const auto missing = download_update(server.url() + "/other", dir / "missing", trust, {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "the download was answered with status 404");

  server.set_manifest(204, "");
  const auto answer = fetch_update_answer(server.url() + "/v1/updates/linux/x/0.3.3", trust);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->status, 204);
}

TEST_F(UpdaterDownloadTest, AnEndlessErrorAnswerIsReadOnlyAsFarAsAMessageNeeds) {
  // The shift gives 256 MiB, far more than an error message needs. The fetch still succeeds, with
  // its body cut at exactly kErrorBodyLimit.
  server.set_endless_error(500, std::size_t{256} << 20);
  const auto answer = fetch_update_answer(server.url() + "/v1/updates/linux/x/0.3.3", trust);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->status, 500);
  EXPECT_EQ(answer->body.size(), kErrorBodyLimit);

  const auto download = download_update(server.url() + "/archive.tar.gz", dir / "error", trust, {});
  ASSERT_FALSE(download);
  EXPECT_EQ(download.error(), "the download was answered with status 500");
  // What the client read, plus what the connections' buffers took in.
  EXPECT_LT(server.error_bytes_sent(), std::uint64_t{32} << 20);
}

}  // namespace
}  // namespace halvorine::platform

/*
 * Signs a small file with a test key and checks which signatures and which public key texts are
 * accepted. The fixture prepares folder, file, key and parsed public key; the tests then verify
 * intact signatures and damaged variants of them.
 */
#include "platform/minisign.h"

#include <gtest/gtest.h>

#include <fstream>

#include "common/base64.h"
#include "support/temp_dir.h"
#include "support/update_fixtures.h"

namespace halvorine::platform {
namespace {

class MinisignTest : public ::testing::Test {
 protected:
  void SetUp() override { std::ofstream(file, std::ios::binary) << "archive bytes\n"; }

  testing::TempDir dir;
  std::filesystem::path file = dir / "archive.tar.gz";
  test_support::MinisignTestKey key{dir.path(), "k"};
  // Members are initialised in declaration order and each one builds on those above it, so their
  // order must stay.
  MinisignPublicKey public_key = *read_minisign_public_key(key.public_key_line());
};

TEST_F(MinisignTest, PrehashedAndLegacySignaturesVerify) {
  for (const bool legacy : {false, true}) {
    std::string signature = key.sign(file, "timestamp:1\tfile:archive.tar.gz", legacy);
    EXPECT_TRUE(verify_minisign(file, signature, public_key)) << legacy;
    // Line ends written by another system do not matter.
    std::string crlf;
    for (const char c : signature) {
      crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    EXPECT_TRUE(verify_minisign(file, crlf, public_key)) << legacy;
  }
}

TEST_F(MinisignTest, AChangedFileOrACommentOrAMalformedSignatureIsRefused) {
  const std::string signature = key.sign(file, "timestamp:1");
  auto changed_comment = signature;
  // Only the comment changes, and both texts are 11 characters long, so a refusal shows that the
  // comment is signed too.
  changed_comment.replace(changed_comment.find("timestamp:1"), 11, "timestamp:9");
  EXPECT_FALSE(verify_minisign(file, changed_comment, public_key));
  // Cuts off the last line: the search starts before the final newline and finds the one ahead of
  // it, as "a\nb\n" would become "a".
  EXPECT_FALSE(verify_minisign(
      file, signature.substr(0, signature.rfind('\n', signature.size() - 2)), public_key));
  EXPECT_FALSE(verify_minisign(file, "", public_key));
  // The append comes last because after it the untouched signature no longer fits either.
  std::ofstream(file, std::ios::binary | std::ios::app) << "x";
  EXPECT_FALSE(verify_minisign(file, signature, public_key));
}

TEST_F(MinisignTest, TheKeyReadsFromItsLineOrFromTheWholeFile) {
  const std::string line = key.public_key_line();
  const std::string file_text = "untrusted comment: minisign public key\n" + line + "\n";
  const auto from_file = read_minisign_public_key(base64::encode_standard(
      ByteView(reinterpret_cast<const std::uint8_t*>(file_text.data()), file_text.size())));
  ASSERT_TRUE(from_file) << from_file.error();
  EXPECT_EQ(from_file->key, public_key.key);
  EXPECT_EQ(from_file->key_id, public_key.key_id);
  EXPECT_FALSE(read_minisign_public_key(line.substr(1)));
  EXPECT_FALSE(read_minisign_public_key("not a key"));
}

}  // namespace
}  // namespace halvorine::platform

#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class SSLServer;
struct Response;
}  // namespace httplib

namespace halvorine::test_support {

// One member of a test archive.
struct TarMember {
  enum class Kind { file, directory, symlink, hardlink, fifo };
  Kind kind = Kind::file;
  std::string path;
  std::string data;  // a file's content, or a link's target
  int mode = 0644;
};

// Writes a .tar.gz holding `members` in order, paths exactly as given.
void write_tar_gz(const std::filesystem::path& archive, const std::vector<TarMember>& members);

// Every entry below `root` (links not followed), by its path relative to `root`: a file's SHA-256
// and mode, a folder's mode, a link's target. Two equal snapshots mean a byte for byte equal tree.
std::map<std::string, std::string> snapshot_tree(const std::filesystem::path& root);

// A minisign key pair made with the minisign program, unencrypted.
class MinisignTestKey {
 public:
  MinisignTestKey(const std::filesystem::path& folder, const std::string& name);
  // The public key's Base64 line.
  std::string public_key_line() const;
  // The signature file's text for `file` (prehashed unless `legacy`).
  std::string sign(const std::filesystem::path& file, const std::string& trusted_comment,
                   bool legacy = false) const;

 private:
  std::filesystem::path public_file_;
  std::filesystem::path secret_file_;
};

// A test CA and a server certificate for 127.0.0.1 and localhost, made with openssl.
struct TestCertificates {
  std::filesystem::path ca_file;
  std::filesystem::path certificate_file;
  std::filesystem::path key_file;
};
TestCertificates make_test_certificates(const std::filesystem::path& folder);

// An update endpoint and archive host over HTTPS on 127.0.0.1, ephemeral port.
class FakeUpdateServer {
 public:
  explicit FakeUpdateServer(const TestCertificates& certificates);
  ~FakeUpdateServer();
  FakeUpdateServer(const FakeUpdateServer&) = delete;
  FakeUpdateServer& operator=(const FakeUpdateServer&) = delete;

  std::string url() const;  // "https://127.0.0.1:<port>"
  // Every GET under /v1/updates/ answers `status` with `body`.
  void set_manifest(int status, std::string body);
  // GET /archive.tar.gz serves `bytes`; without a length it is sent chunked; `cut_after` ends the
  // connection after that many bytes of a response that announced them all.
  void set_archive(std::string bytes, bool with_length = true,
                   std::size_t cut_after = std::string::npos);
  // Every answer (endpoint and archive) is `status` with a chunked body of `length` bytes.
  void set_endless_error(int status, std::size_t length);
  // Body bytes of such answers handed to the connection so far.
  std::uint64_t error_bytes_sent() const { return error_bytes_sent_; }
  // While held, a request for the archive is recorded and then waits: a slow download.
  void hold_archive(bool held);
  std::vector<std::string> paths() const;

 private:
  // Answers with the endless error, if one is set; the caller holds `mutex_`.
  bool answer_endless_error(httplib::Response& response);

  std::unique_ptr<httplib::SSLServer> server_;
  int port_ = -1;
  mutable std::mutex mutex_;
  int manifest_status_ = 204;
  std::string manifest_body_;
  std::string archive_;
  bool with_length_ = true;
  std::size_t cut_after_ = std::string::npos;
  std::vector<std::string> paths_;
  int error_status_ = 0;
  std::size_t error_length_ = 0;
  std::atomic<std::uint64_t> error_bytes_sent_{0};
  bool archive_held_ = false;
  std::condition_variable archive_released_;
  std::thread listener_;
};

}  // namespace halvorine::test_support

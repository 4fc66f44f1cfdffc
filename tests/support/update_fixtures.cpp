/*
 * Makes the material for update tests: archives, directory snapshots, signatures, certificates and
 * an HTTPS server that can delay, cut short or flood its answers. Keys, signatures and
 * certificates come from the minisign and openssl programs, and a failing run throws. Certificates
 * are made first, since the server loads them when constructed. Its handlers run on server threads
 * while the test changes settings from its own, so one mutex guards the settings and the recorded
 * paths. Bodies are sent after a handler has returned, without that mutex, and work on values
 * captured earlier.
 */
#include "support/update_fixtures.h"

#include <archive.h>
#include <archive_entry.h>
#include <httplib.h>
#include <openssl/evp.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace halvorine::test_support {
namespace fs = std::filesystem;

namespace {

std::string quoted(const std::string& text) {
  std::string result = "'";
  for (const char c : text) {
    result += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return result + "'";
}

void run_or_throw(const std::string& command) {
  // The tool's output is discarded; the exception names the command, which can be run by hand to
  // see the reason.
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) {
    throw std::runtime_error("failed: " + command);
  }
}

std::string read_text(const fs::path& file) {
  std::ifstream input(file, std::ios::binary);
  std::stringstream content;
  content << input.rdbuf();
  return content.str();
}

}  // namespace

void write_tar_gz(const fs::path& archive_path, const std::vector<TarMember>& members) {
  std::unique_ptr<archive, decltype(&archive_write_free)> writer(archive_write_new(),
                                                                 archive_write_free);
  archive_write_add_filter_gzip(writer.get());
  // Restricted pax keeps to plain tar headers and adds extended ones only for members that need
  // them, such as those with very long paths.
  archive_write_set_format_pax_restricted(writer.get());
  if (archive_write_open_filename(writer.get(), archive_path.c_str()) != ARCHIVE_OK) {
    throw std::runtime_error("cannot write " + archive_path.string());
  }
  for (const auto& member : members) {
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(),
                                                                        archive_entry_free);
    archive_entry_set_pathname(entry.get(), member.path.c_str());
    archive_entry_set_perm(entry.get(), member.mode);
    switch (member.kind) {
      case TarMember::Kind::file:
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        // The size is part of the tar header, so it has to be known before the header is written.
        archive_entry_set_size(entry.get(), static_cast<la_int64_t>(member.data.size()));
        break;
      case TarMember::Kind::directory:
        archive_entry_set_filetype(entry.get(), AE_IFDIR);
        break;
      case TarMember::Kind::symlink:
        archive_entry_set_filetype(entry.get(), AE_IFLNK);
        archive_entry_set_symlink(entry.get(), member.data.c_str());
        break;
      case TarMember::Kind::hardlink:
        // The link target is what makes this a hard link. No size is set, as no content follows.
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_hardlink(entry.get(), member.data.c_str());
        break;
      case TarMember::Kind::fifo:
        archive_entry_set_filetype(entry.get(), AE_IFIFO);
        break;
    }
    archive_write_header(writer.get(), entry.get());
    // For links, `data` is the target and is already in the header, so only files write a body.
    if (member.kind == TarMember::Kind::file && !member.data.empty()) {
      archive_write_data(writer.get(), member.data.data(), member.data.size());
    }
  }
  archive_write_close(writer.get());
}

std::map<std::string, std::string> snapshot_tree(const fs::path& root) {
  std::map<std::string, std::string> entries;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    // symlink_status describes the link itself; following it would record the target's type and
    // mode instead.
    const auto status = it->symlink_status();
    // The mode is written in decimal: 0644 appears as 420 and 0755 as 493.
    const auto mode = std::to_string(static_cast<unsigned>(status.permissions()));
    std::string description;
    if (fs::is_symlink(status)) {
      description = "link " + fs::read_symlink(it->path()).string();
    } else if (fs::is_directory(status)) {
      description = "folder " + mode;
    } else {
      // Whatever is neither link nor folder is read as a file, so the tree must not hold a fifo,
      // whose opening would wait for a writer.
      const std::string content = read_text(it->path());
      unsigned char digest[EVP_MAX_MD_SIZE];
      unsigned int length = 0;
      EVP_Digest(content.data(), content.size(), digest, &length, EVP_sha256(), nullptr);
      description = "file " + mode + " ";
      for (unsigned int i = 0; i < length; ++i) {
        constexpr const char* kHex = "0123456789abcdef";
        // Two digits a byte, high half first: 0xa7 becomes "a7", and a SHA-256 of 32 bytes gives
        // 64 characters.
        description += kHex[digest[i] >> 4];
        description += kHex[digest[i] & 15];
      }
    }
    entries.emplace(it->path().lexically_relative(root).string(), description);
  }
  return entries;
}

MinisignTestKey::MinisignTestKey(const fs::path& folder, const std::string& name)
    : public_file_(folder / (name + ".pub")), secret_file_(folder / (name + ".key")) {
  // With -W the key has no password, so neither this nor signing stops at a prompt; -f replaces a
  // pair of the same name.
  run_or_throw("minisign -G -W -f -p " + quoted(public_file_) + " -s " + quoted(secret_file_));
}

std::string MinisignTestKey::public_key_line() const {
  std::istringstream lines(read_text(public_file_));
  std::string line;
  // The first line of the file is a comment and is read only to get past it.
  std::getline(lines, line);
  std::getline(lines, line);
  return line;
}

std::string MinisignTestKey::sign(const fs::path& file, const std::string& trusted_comment,
                                  bool legacy) const {
  const fs::path signature = file.string() + ".minisig";
  // An older signature is removed first, so the text returned below can only come from this run.
  fs::remove(signature);
  run_or_throw(std::string("minisign -S ") + (legacy ? "-l " : "") + "-s " + quoted(secret_file_) +
               " -m " + quoted(file) + " -x " + quoted(signature) + " -t " +
               quoted(trusted_comment));
  return read_text(signature);
}

TestCertificates make_test_certificates(const fs::path& folder) {
  TestCertificates files{.ca_file = folder / "ca.crt",
                         .certificate_file = folder / "server.crt",
                         .key_file = folder / "server.key"};
  const fs::path ca_key = folder / "ca.key";
  const fs::path request = folder / "server.csr";
  const fs::path extensions = folder / "server.ext";
  // The stream is a temporary and closes at the end of the statement, so openssl finds the file
  // complete. The address has its own IP entry because clients do not match an IP address against
  // DNS names.
  std::ofstream(extensions) << "subjectAltName=DNS:localhost,IP:127.0.0.1\n";
  const std::string new_key = " -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes";
  run_or_throw("openssl req -x509" + new_key + " -keyout " + quoted(ca_key) + " -out " +
               quoted(files.ca_file) + " -subj '/CN=Halvorine Test CA' -days 2");
  run_or_throw("openssl req" + new_key + " -keyout " + quoted(files.key_file) + " -out " +
               quoted(request) + " -subj /CN=localhost");
  // The alternative names are given here, at signing, since the request does not carry them.
  run_or_throw("openssl x509 -req -in " + quoted(request) + " -CA " + quoted(files.ca_file) +
               " -CAkey " + quoted(ca_key) + " -CAcreateserial -days 2 -out " +
               quoted(files.certificate_file) + " -extfile " + quoted(extensions));
  return files;
}

FakeUpdateServer::FakeUpdateServer(const TestCertificates& certificates)
    : server_(std::make_unique<httplib::SSLServer>(certificates.certificate_file.c_str(),
                                                   certificates.key_file.c_str())) {
  // One request per connection: no idle client keeps a server thread waiting for another.
  server_->set_keep_alive_max_count(1);
  server_->Get(R"(/v1/updates/.*)",
               [this](const httplib::Request& request, httplib::Response& response) {
                 std::lock_guard lock(mutex_);
                 paths_.push_back(request.path);
                 // An endless error, once set, takes precedence over the manifest.
                 if (answer_endless_error(response)) {
                   return;
                 }
                 response.status = manifest_status_;
                 if (!manifest_body_.empty()) {
                   response.set_content(manifest_body_, "application/json");
                 }
               });
  server_->Get("/archive.tar.gz", [this](const httplib::Request& request,
                                         httplib::Response& response) {
    std::unique_lock lock(mutex_);
    paths_.push_back(request.path);
    // Waiting releases the mutex, so the test can meanwhile see the request in paths() or change
    // the archive; what is set at release time gets served.
    archive_released_.wait(lock, [this] { return !archive_held_; });
    if (answer_endless_error(response)) {
      return;
    }
    // The providers below outlive this handler and its lock. Sharing a copy keeps a later
    // set_archive from changing an answer under way.
    auto bytes = std::make_shared<std::string>(archive_);
    const std::size_t cut = cut_after_;
    if (!with_length_) {
      response.set_chunked_content_provider(
          "application/gzip",
          [bytes, sent = std::size_t{0}](std::size_t, httplib::DataSink& sink) mutable {
            // 10000 bytes go out as 4096, 4096 and 1808, and the last call also ends the body. An
            // empty archive ends at once.
            const std::size_t length = std::min<std::size_t>(4096, bytes->size() - sent);
            if (length > 0) {
              sink.write(bytes->data() + sent, length);
              sent += length;
            }
            if (sent == bytes->size()) {
              sink.done();
            }
            return true;
          });
      return;
    }
    response.set_content_provider(
        bytes->size(), "application/gzip",
        [bytes, cut](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
          if (offset >= cut) {
            return false;
          }
          // With `cut` at 5000, the calls send 4096 and 904 bytes; the next one starts at 5000 and
          // returns false, which drops the connection although the full length was announced. The
          // default npos never limits anything.
          sink.write(bytes->data() + offset, std::min({length, std::size_t{4096}, cut - offset}));
          return true;
        });
  });
  // Binding before the thread starts means the port is known by the time url() is called.
  port_ = server_->bind_to_any_port("127.0.0.1");
  listener_ = std::thread([this] { server_->listen_after_bind(); });
  // The constructor returns only once the server runs, so that requests are accepted and the
  // destructor's stop() takes effect.
  while (!server_->is_running()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

FakeUpdateServer::~FakeUpdateServer() {
  // A handler still waiting for the archive would keep the server from finishing, so it is
  // released before stop() and join().
  hold_archive(false);
  server_->stop();
  listener_.join();
}

std::string FakeUpdateServer::url() const {
  return "https://127.0.0.1:" + std::to_string(port_);
}

void FakeUpdateServer::set_manifest(int status, std::string body) {
  std::lock_guard lock(mutex_);
  manifest_status_ = status;
  manifest_body_ = std::move(body);
}

void FakeUpdateServer::set_archive(std::string bytes, bool with_length, std::size_t cut_after) {
  std::lock_guard lock(mutex_);
  archive_ = std::move(bytes);
  with_length_ = with_length;
  cut_after_ = cut_after;
}

void FakeUpdateServer::set_endless_error(int status, std::size_t length) {
  std::lock_guard lock(mutex_);
  error_status_ = status;
  error_length_ = length;
}

void FakeUpdateServer::hold_archive(bool held) {
  {
    std::lock_guard lock(mutex_);
    archive_held_ = held;
  }
  archive_released_.notify_all();
}

bool FakeUpdateServer::answer_endless_error(httplib::Response& response) {
  if (error_status_ == 0) {
    return false;
  }
  response.status = error_status_;
  response.set_chunked_content_provider(
      "text/plain", [this, left = error_length_](std::size_t, httplib::DataSink& sink) mutable {
        // The body is made piece by piece, so a huge length needs little memory: 150000 bytes go
        // out as 65536, 65536 and 18928.
        const std::string chunk(std::min<std::size_t>(left, 65536), 'e');
        if (!chunk.empty()) {
          // A failed write means that the client has gone. Its chunk is not counted, so
          // error_bytes_sent() shows how much was handed over before that.
          if (!sink.write(chunk.data(), chunk.size())) {
            return false;
          }
          error_bytes_sent_ += chunk.size();
          left -= chunk.size();
        }
        if (left == 0) {
          sink.done();
        }
        return true;
      });
  return true;
}

std::vector<std::string> FakeUpdateServer::paths() const {
  std::lock_guard lock(mutex_);
  return paths_;
}

}  // namespace halvorine::test_support

#include "platform/activation_socket.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "support/temp_dir.h"

namespace halvorine::platform {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kOtherUser = 65534;
constexpr ActivationWait kShortWait{.attempts = 3, .pause = std::chrono::milliseconds(20)};

// A user other than this one when the tests run as root, else this one.
uid_t squatting_user() {
  return ::getuid() == 0 ? kOtherUser : ::getuid();
}

// A process of its own that runs `prepare` (as another user, say) and stays until the test ends.
class ChildProcess {
 public:
  explicit ChildProcess(const std::function<bool()>& prepare) {
    int ready[2];
    int hold[2];
    if (::pipe(ready) != 0 || ::pipe(hold) != 0) {
      return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(hold[1]);
      const char outcome = prepare() ? 'y' : 'n';
      (void)!::write(ready[1], &outcome, 1);
      char ignored;
      (void)!::read(hold[0], &ignored, 1);
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(hold[0]);
    char outcome = 'n';
    prepared_ = ::read(ready[0], &outcome, 1) == 1 && outcome == 'y';
    ::close(ready[0]);
    hold_ = hold[1];
  }
  ~ChildProcess() {
    ::close(hold_);
    if (pid_ > 0) {
      ::waitpid(pid_, nullptr, 0);
    }
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool prepared() const { return prepared_; }

 private:
  pid_t pid_ = -1;
  int hold_ = -1;
  bool prepared_ = false;
};

bool drop_to(uid_t user) {
  return user == ::getuid() || ::setresuid(user, user, user) == 0;
}

bool listen_at(int socket, const sockaddr_un& address, socklen_t length) {
  return ::bind(socket, reinterpret_cast<const sockaddr*>(&address), length) == 0 &&
         ::listen(socket, 4) == 0;
}

std::string hex_sha256(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex += "0123456789abcdef"[digest[i] >> 4];
    hex += "0123456789abcdef"[digest[i] & 15];
  }
  return hex;
}

// The listener takes a request that `request_activation_at` reports as answered.
void expect_request_reaches(const ActivationAddress& address, const UniqueFd& listener) {
  EXPECT_TRUE(request_activation_at(address, ::getuid(), kShortWait)) << address.path();
  UniqueFd accepted(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
  ASSERT_TRUE(accepted) << address.path();
  EXPECT_EQ(peer_user(accepted.get()), ::getuid());
}

// A socket address holds 108 bytes; a test folder's path may be longer, so this folder is one of
// its own with a short path, as /run/user/<uid> is.
class ShortFolder {
 public:
  ShortFolder() {
    if (::mkdtemp(path_) == nullptr) {
      path_[0] = '\0';
    }
  }
  ~ShortFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  ShortFolder(const ShortFolder&) = delete;
  ShortFolder& operator=(const ShortFolder&) = delete;

  fs::path path() const { return path_; }

 private:
  char path_[15] = "/tmp/hv-XXXXXX";
};

mode_t mode_of(const fs::path& path) {
  struct stat metadata {};
  ::lstat(path.c_str(), &metadata);
  return metadata.st_mode;
}

TEST(ActivationSocketTest, ASecondStartReachesTheFirstThroughASocketFile) {
  testing::TempDir dir;
  const ShortFolder short_folder;
  ASSERT_FALSE(short_folder.path().empty());
  const fs::path long_data = dir / std::string(100, 'd') / std::string(100, 'e');
  fs::create_directories(long_data);
  const fs::path data = "/home/someone/.local/share/app";

  const ActivationAddress addresses[] = {
      activation_address_for(data, short_folder.path(), ::getuid()),
      activation_address_for(short_folder.path(), std::nullopt, ::getuid()),
      activation_address_for(long_data, std::nullopt, ::getuid()),
  };
  for (const auto& address : addresses) {
    auto listener = listen_for_activation(address, ::getuid());
    ASSERT_TRUE(listener) << listener.error();
    EXPECT_TRUE(S_ISSOCK(mode_of(address.path()))) << address.path();
    expect_request_reaches(address, *listener);
    // A program that crashed leaves its socket file: the next one listens in its place.
    listener->reset();
    auto next = listen_for_activation(address, ::getuid());
    ASSERT_TRUE(next) << next.error();
    expect_request_reaches(address, *next);
  }
  // Nothing listening: the request gives up.
  const auto unanswered = activation_address_for(dir / "nobody", std::nullopt, ::getuid());
  fs::create_directories(unanswered.folder);
  EXPECT_FALSE(request_activation_at(unanswered, ::getuid(), kShortWait));
}

TEST(ActivationSocketTest, ANameAnotherUserBoundFirstDoesNotStopTheSecondStart) {
  testing::TempDir dir;
  const fs::path data = dir / "data";
  fs::create_directories(data);
  fs::permissions(data, fs::perms(0700));
  // A name in the abstract namespace built from the user and the data folder: anyone can compute
  // it and bind it before the program does.
  const std::string name =
      "halvorine-activate-" + std::to_string(::getuid()) + "-" + hex_sha256(data.string());
  ChildProcess squatter([&name] {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
    return drop_to(squatting_user()) &&
           listen_at(socket, address,
                     static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size()));
  });
  ASSERT_TRUE(squatter.prepared());

  const auto address = activation_address_for(data, std::nullopt, ::getuid());
  auto listener = listen_for_activation(address, ::getuid());
  ASSERT_TRUE(listener) << listener.error();
  expect_request_reaches(address, *listener);
}

TEST(ActivationSocketTest, TheDataFolderIsMadeTheUsersAloneAndAnotherUsersIsRefused) {
  testing::TempDir dir;
  const fs::path data = dir / "data";
  fs::create_directories(data);
  fs::permissions(data, fs::perms(0755));
  const auto address = activation_address_for(data, std::nullopt, ::getuid());
  auto listener = listen_for_activation(address, ::getuid());
  ASSERT_TRUE(listener) << listener.error();
  EXPECT_EQ(mode_of(data) & 07777, 0700u);

  // Any other folder that others may write is refused, and left as it is.
  const fs::path shared = dir / "shared";
  fs::create_directories(shared);
  fs::permissions(shared, fs::perms(0777));
  const ActivationAddress in_shared{.folder = shared, .name = "socket", .in_data_folder = false};
  EXPECT_FALSE(listen_for_activation(in_shared, ::getuid()));
  EXPECT_FALSE(request_activation_at(in_shared, ::getuid(), kShortWait));
  EXPECT_FALSE(fs::exists(in_shared.path()));
  EXPECT_EQ(mode_of(shared) & 07777, 0777u);

  // The same folders as another user: neither its data folder nor this user's may be used.
  EXPECT_FALSE(listen_for_activation(address, ::getuid() + 1));
  EXPECT_FALSE(request_activation_at(address, ::getuid() + 1, kShortWait));
}

TEST(ActivationSocketTest, AProgramOfAnotherUserAtTheAddressIsNotTakenForOurs) {
  if (::getuid() != 0) {
    GTEST_SKIP() << "only root can listen as another user";
  }
  const ShortFolder data;
  ASSERT_FALSE(data.path().empty());
  const auto address = activation_address_for(data.path(), std::nullopt, ::getuid());
  // Bound where only this user may write, then listening as another user: what the other end of a
  // connection reports is who listens.
  ChildProcess other([&address] {
    sockaddr_un socket_address{};
    socket_address.sun_family = AF_UNIX;
    std::strncpy(socket_address.sun_path, address.path().c_str(),
                 sizeof socket_address.sun_path - 1);
    const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
    return ::bind(socket, reinterpret_cast<const sockaddr*>(&socket_address),
                  sizeof socket_address) == 0 &&
           drop_to(kOtherUser) && ::listen(socket, 4) == 0;
  });
  ASSERT_TRUE(other.prepared());
  EXPECT_FALSE(request_activation_at(address, ::getuid(), kShortWait));
}

}  // namespace
}  // namespace halvorine::platform

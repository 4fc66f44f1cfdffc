#include "platform/activation_socket.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

#include "common/os_error.h"

namespace halvorine::platform {
namespace {

// The path in a socket address, terminating zero included.
constexpr std::size_t kAddressCapacity = sizeof(sockaddr_un{}.sun_path);

// The socket file's folder, held open while the socket is bound or connected, so that a folder
// whose path is too long for an address is still reached, and is the one that was checked.
class SocketFolder {
 public:
  // `make_private` takes group and other users' access away; otherwise a folder that others may
  // write is refused.
  static Result<SocketFolder> open(const std::filesystem::path& path, uid_t uid,
                                   bool make_private) {
    UniqueFd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder) {
      return fail("cannot open " + path.string() + ": " + os_error_text(errno));
    }
    struct stat metadata {};
    if (::fstat(folder.get(), &metadata) != 0) {
      return fail("cannot read " + path.string() + ": " + os_error_text(errno));
    }
    if (metadata.st_uid != uid) {
      return fail(path.string() + " belongs to another user");
    }
    if (make_private && (metadata.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
      if (::fchmod(folder.get(), metadata.st_mode & 07777 & ~(S_IRWXG | S_IRWXO)) != 0) {
        return fail("cannot make " + path.string() + " private: " + os_error_text(errno));
      }
    } else if (!make_private && (metadata.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
      return fail(path.string() + " may be written by other users");
    }
    return SocketFolder(std::move(folder), path);
  }

  int descriptor() const { return folder_.get(); }

  // The file's own path when it fits an address; else its path through the held descriptor,
  // which Linux resolves to the same folder.
  Result<sockaddr_un> address_of(const std::string& name) const {
    std::string path = (path_ / name).string();
    if (path.size() >= kAddressCapacity) {
      path = "/proc/self/fd/" + std::to_string(folder_.get()) + "/" + name;
    }
    if (path.size() >= kAddressCapacity) {
      return fail("the socket name " + name + " is too long");
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
  }

 private:
  SocketFolder(UniqueFd folder, std::filesystem::path path)
      : folder_(std::move(folder)), path_(std::move(path)) {}

  UniqueFd folder_;
  std::filesystem::path path_;
};

const sockaddr* generic(const sockaddr_un& address) {
  return reinterpret_cast<const sockaddr*>(&address);
}

}  // namespace

Result<UniqueFd> listen_for_activation(const ActivationAddress& address, uid_t uid) {
  auto folder = SocketFolder::open(address.folder, uid, address.in_data_folder);
  if (!folder) {
    return fail(folder.error());
  }
  if (struct stat existing{};
      ::fstatat(folder->descriptor(), address.name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISSOCK(existing.st_mode)) {
    ::unlinkat(folder->descriptor(), address.name.c_str(), 0);
  }
  auto socket_address = folder->address_of(address.name);
  if (!socket_address) {
    return fail(socket_address.error());
  }
  UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket) {
    return fail(os_error_text(errno));
  }
  if (::bind(socket.get(), generic(*socket_address), sizeof(sockaddr_un)) != 0 ||
      ::listen(socket.get(), SOMAXCONN) != 0) {
    return fail("cannot listen at " + address.path().string() + ": " + os_error_text(errno));
  }
  return socket;
}

bool request_activation_at(const ActivationAddress& address, uid_t uid, ActivationWait wait) {
  auto folder = SocketFolder::open(address.folder, uid, false);
  if (!folder) {
    return false;
  }
  auto socket_address = folder->address_of(address.name);
  if (!socket_address) {
    return false;
  }
  for (int attempt = 0; attempt < wait.attempts; ++attempt) {
    UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket) {
      return false;
    }
    if (::connect(socket.get(), generic(*socket_address), sizeof(sockaddr_un)) == 0) {
      // Another user's program at our address is no running program of ours.
      return peer_user(socket.get()) == uid;
    }
    std::this_thread::sleep_for(wait.pause);
  }
  return false;
}

std::optional<uid_t> peer_user(int socket) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
    return std::nullopt;
  }
  return credentials.uid;
}

}  // namespace halvorine::platform

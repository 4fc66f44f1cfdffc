/*
 * Reads whole files, makes directories, and replaces or sets aside files. A replacement runs from
 * begin through its writes to commit: the content gathers in a temporary file, which takes the
 * final name only once it is synced, so a failure before that leaves the old file as it was.
 * System errors come back as text made from errno, and reads and writes interrupted by a signal
 * are tried again.
 */
#include "common/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>

#include "common/os_error.h"

namespace halvorine {
namespace {

// Closes its descriptor at the end of the scope unless release() has handed it on; a negative
// number means there is nothing to close.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// Makes a rename or a new name in the directory of `path` durable.
Status sync_directory_of(const std::filesystem::path& path) {
  // A bare file name has no parent path and lies in the current directory.
  const auto directory = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  FileDescriptor fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) {
    return fail(os_error_text(errno));
  }
  if (::fsync(fd.get()) != 0) {
    return fail(os_error_text(errno));
  }
  return {};
}

}  // namespace

Result<std::string> read_file(const std::filesystem::path& path) {
  auto file = FileReader::open(path);
  if (!file) {
    return fail(file.error());
  }
  // Read straight into the result, which is not filled first; grow it when the file is longer
  // than it said.
  std::string content;
  std::size_t filled = 0;
  // The extra byte lets one pass see the end: a 100000-byte file gets room for 100001, and the
  // unfilled byte shows that nothing follows. Smaller files get at least 65536.
  std::size_t capacity = std::max<std::size_t>(file->size() + 1, 1 << 16);
  Status status;
  bool at_end = false;
  while (!at_end) {
    // Growing keeps the `filled` characters already read, so each pass reads only behind them. The
    // callback can return just a length, so an error leaves through `status`.
    content.resize_and_overwrite(capacity, [&](char* buffer, std::size_t size) {
      auto count = file->read(std::span<char>(buffer + filled, size - filled));
      if (!count) {
        status = fail(count.error());
        return filled;
      }
      filled += *count;
      at_end = filled < size;
      return filled;
    });
    if (!status) {
      return fail(status.error());
    }
    capacity *= 2;
  }
  return content;
}

Result<FileReader> FileReader::open(const std::filesystem::path& path) {
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    return fail(os_error_text(errno));
  }
  struct stat metadata {};
  std::size_t size = 0;
  // The size is only a hint for the first buffer; if it cannot be had it stays 0 and reading still
  // runs to the end.
  if (::fstat(fd.get(), &metadata) == 0 && metadata.st_size > 0) {
    size = static_cast<std::size_t>(metadata.st_size);
  }
  return FileReader(fd.release(), size);
}

// The source is left with -1, so that only one of the two closes the descriptor.
FileReader::FileReader(FileReader&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}

FileReader::~FileReader() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

// Fills the buffer unless the file ends first, since a single ::read may give less than asked.
// read_file relies on this: a short count means the end of the file.
Result<std::size_t> FileReader::read(std::span<char> buffer) {
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    const ssize_t count = ::read(fd_, buffer.data() + filled, buffer.size() - filled);
    if (count < 0) {
      if (errno == EINTR) {
        continue;
      }
      return fail(os_error_text(errno));
    }
    if (count == 0) {
      break;
    }
    filled += static_cast<std::size_t>(count);
  }
  return filled;
}

Status make_directories(const std::filesystem::path& directory) {
  // From the top down, so that every directory made here gets the owner-only mode.
  std::filesystem::path partial;
  for (const auto& component : directory) {
    partial /= component;
    // An existing name is accepted here whatever it is; the check after the loop makes sure that
    // the full path is a directory. stat follows symbolic links, so a link to a directory will do.
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
      return fail(os_error_text(errno));
    }
  }
  struct stat metadata {};
  if (::stat(directory.c_str(), &metadata) != 0) {
    return fail(os_error_text(errno));
  }
  if (!S_ISDIR(metadata.st_mode)) {
    return fail(os_error_text(ENOTDIR));
  }
  return {};
}

FileReplacement::FileReplacement(int fd, std::filesystem::path path,
                                 std::filesystem::path temporary)
    : fd_(fd), path_(std::move(path)), temporary_(std::move(temporary)) {}

FileReplacement::FileReplacement(FileReplacement&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      temporary_exists_(std::exchange(other.temporary_exists_, false)),
      written_(other.written_),
      written_back_(other.written_back_),
      path_(std::move(other.path_)),
      temporary_(std::move(other.temporary_)) {}

FileReplacement::~FileReplacement() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
  // A write that did not make it must not keep the disk space it took.
  if (temporary_exists_) {
    ::unlink(temporary_.c_str());
  }
}

Result<FileReplacement> FileReplacement::begin(std::filesystem::path path,
                                               std::filesystem::path temporary) {
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    return fail(os_error_text(errno));
  }
  // Made before the mode is set, so that its destructor closes the descriptor if that step fails.
  FileReplacement file(fd, std::move(path), std::move(temporary));
  // A temporary file left by an older version may have had a wider mode.
  if (::fchmod(fd, 0600) != 0) {
    return fail(os_error_text(errno));
  }
  return file;
}

Status FileReplacement::write(std::string_view content) {
  std::size_t written = 0;
  while (written < content.size()) {
    const ssize_t count = ::write(fd_, content.data() + written, content.size() - written);
    if (count < 0) {
      if (errno == EINTR) {
        continue;
      }
      return fail(os_error_text(errno));
    }
    written += static_cast<std::size_t>(count);
  }
  // Counted only when the whole piece is out; start_write_back takes this total as the end of its
  // range.
  written_ += static_cast<std::int64_t>(written);
  return {};
}

void FileReplacement::start_write_back() {
#if defined(__linux__)
  // Starts the disk writes early, so that the fsync in commit has less to wait for; it does not
  // make the data durable. With 300 bytes written and 100 already handed over, it covers 200 from
  // offset 100. After a failure the mark stays, and the next call covers the same bytes again.
  if (written_ > written_back_ &&
      ::sync_file_range(fd_, written_back_, written_ - written_back_, SYNC_FILE_RANGE_WRITE) == 0) {
    written_back_ = written_;
  }
#endif
}

Status FileReplacement::commit() {
  FileDescriptor fd(std::exchange(fd_, -1));
  // The content must be synced before the rename, or a crash could leave the final name on
  // incomplete data.
  if (::fsync(fd.get()) != 0) {
    return fail(os_error_text(errno));
  }
  // Closed by hand because close can report an error, which the destructor would drop.
  if (::close(fd.release()) != 0) {
    return fail(os_error_text(errno));
  }
  // The rename replaces the old file in one step, but only within one file system, so the
  // temporary path must lie on the same one.
  if (::rename(temporary_.c_str(), path_.c_str()) != 0) {
    return fail(os_error_text(errno));
  }
  // The temporary name is gone, so the destructor must not unlink it. If the directory sync then
  // fails, the new content is already in place.
  temporary_exists_ = false;
  return sync_directory_of(path_);
}

Result<std::filesystem::path> move_aside(const std::filesystem::path& path,
                                         const std::filesystem::path& aside) {
  // A hard link fails when the name is taken, so no earlier copy is ever replaced.
  for (int number = 0;; ++number) {
    auto candidate = aside;
    // With "old" and "old.1" taken, the third try uses "old.2".
    if (number > 0) {
      candidate += "." + std::to_string(number);
    }
    if (::link(path.c_str(), candidate.c_str()) != 0) {
      if (errno == EEXIST) {
        continue;
      }
      return fail(os_error_text(errno));
    }
    // Removed only after the link exists, so the content keeps at least one name throughout. If
    // this fails, both names remain.
    if (::unlink(path.c_str()) != 0) {
      return fail(os_error_text(errno));
    }
    if (auto synced = sync_directory_of(path); !synced) {
      return fail(synced.error());
    }
    return candidate;
  }
}

Status replace_file(const std::filesystem::path& path, const std::filesystem::path& temporary,
                    std::string_view content) {
  auto file = FileReplacement::begin(path, temporary);
  if (!file) {
    return fail(file.error());
  }
  if (auto written = file->write(content); !written) {
    return written;
  }
  return file->commit();
}

}  // namespace halvorine

#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"

namespace halvorine {

// The whole file as bytes; errors in the one OS error-text form.
Result<std::string> read_file(const std::filesystem::path& path);

// A file read from its start in pieces, for files too large to hold whole.
class FileReader {
 public:
  static Result<FileReader> open(const std::filesystem::path& path);
  FileReader(FileReader&& other) noexcept;
  FileReader& operator=(FileReader&&) = delete;
  ~FileReader();

  // The file's size when it was opened (0 when unknown).
  std::size_t size() const { return size_; }
  // Fills `buffer` from where the last read stopped; fewer bytes only at the end of the file.
  Result<std::size_t> read(std::span<char> buffer);

 private:
  FileReader(int fd, std::size_t size) : fd_(fd), size_(size) {}

  int fd_;
  std::size_t size_;
};

// Creates `directory` and every missing one above it, readable by the owner only (0700); the
// modes of directories that already exist are left alone.
Status make_directories(const std::filesystem::path& directory);

// A file written in pieces into `temporary`, then put over `path` the way replace_file does.
// Dropped before commit(), or when commit() fails, it leaves `path` as it was and removes
// `temporary`.
class FileReplacement {
 public:
  static Result<FileReplacement> begin(std::filesystem::path path, std::filesystem::path temporary);
  FileReplacement(FileReplacement&& other) noexcept;
  FileReplacement& operator=(FileReplacement&&) = delete;
  ~FileReplacement();

  Status write(std::string_view content);
  // Starts writing what was written so far to disk, so that commit() has less left to wait for.
  // Only a hint: commit() still flushes everything and reports any error.
  void start_write_back();
  // Flushes the file to disk, renames it over `path` and flushes the directory.
  Status commit();

 private:
  FileReplacement(int fd, std::filesystem::path path, std::filesystem::path temporary);

  int fd_;
  bool temporary_exists_ = true;  // until renamed over `path`, or removed
  std::int64_t written_ = 0;      // bytes written, and how many of them were sent to disk early
  std::int64_t written_back_ = 0;
  std::filesystem::path path_;
  std::filesystem::path temporary_;
};

// Writes `temporary` (owner only, 0600), flushes it to disk, renames it over `path` and flushes
// the directory, so that a crash or a power loss leaves either the old file or the new one,
// never half of one, and never loses the rename. A failed write removes `temporary`.
Status replace_file(const std::filesystem::path& path, const std::filesystem::path& temporary,
                    std::string_view content);

// Moves `path` to `aside`, or to `aside` with ".1", ".2"… appended when that name is taken; an
// earlier copy is never overwritten. Returns the name used.
Result<std::filesystem::path> move_aside(const std::filesystem::path& path,
                                         const std::filesystem::path& aside);

}  // namespace halvorine

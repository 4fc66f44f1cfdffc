#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "common/result.h"
#include "platform/process_descriptor.h"

namespace halvorine::platform {

// Reads a child's output stream line by line through an 8192-byte buffer. Closing the reader
// (or dropping it) closes the stream, so a child that keeps writing gets a broken pipe instead of
// blocking on a pipe nobody reads.
class LineReader {
 public:
  static constexpr std::size_t kBufferSize = 8192;

  explicit LineReader(UniqueFd stream) : stream_(std::move(stream)) {}

  // The next line without its line feed (and a carriage return right before it); a last line
  // without a line feed still counts. std::nullopt at the end of the stream. Lines have no length
  // limit.
  Result<std::optional<std::string>> next_line();
  void close() { stream_.reset(); }

 private:
  UniqueFd stream_;
  std::string pending_;          // bytes read and not yet handed out, from `start_`
  std::size_t start_ = 0;        // where the next line begins in `pending_`
  std::size_t searched_to_ = 0;  // no line feed in `pending_` before this
  bool ended_ = false;
};

}  // namespace halvorine::platform

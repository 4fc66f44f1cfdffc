#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "platform/process_descriptor.h"

namespace halvorine::platform {

// Reads a child's output stream line by line, up to a pipe's worth of bytes per read. Closing the
// reader (or dropping it) closes the stream, so a child that keeps writing gets a broken pipe
// instead of blocking on a pipe nobody reads.
class LineReader {
 public:
  static constexpr std::size_t kBufferSize = 65536;

  explicit LineReader(UniqueFd stream) : stream_(std::move(stream)) {}

  // Every whole line read so far and not handed out yet, after one read when there is none; each
  // without its line feed (and a carriage return right before it). A last line without a line
  // feed still counts. The views stay valid until the next call; none at the end of the stream.
  // Lines have no length limit.
  Result<std::span<const std::string_view>> next_lines();
  void close() { stream_.reset(); }

 private:
  std::optional<std::string_view> take_buffered_line();
  std::optional<std::string_view> take_unfinished_line();
  bool at_end() const { return ended_ || !stream_; }
  // Moves the unfinished line to the front, grows the buffer when it is full and reads once.
  Status fill();

  UniqueFd stream_;
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_ = 0;
  std::size_t start_ = 0;        // where the next line begins
  std::size_t end_ = 0;          // where the bytes read end
  std::size_t searched_to_ = 0;  // no line feed between `start_` and this
  bool ended_ = false;
  std::vector<std::string_view> lines_;
};

}  // namespace halvorine::platform

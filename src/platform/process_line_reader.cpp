/*
 * Splits a byte stream into lines inside one growing buffer and hands them out as views into it.
 * next_lines() first drains the whole lines already buffered, then lets fill() read once and
 * searches again, until a line or the end turns up. Since fill() moves and may replace the buffer,
 * it runs only while no view is collected.
 */
#include "platform/process_line_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/os_error.h"

namespace halvorine::platform {

std::optional<std::string_view> LineReader::take_buffered_line() {
  if (searched_to_ >= end_) {
    return std::nullopt;
  }
  const void* newline = std::memchr(buffer_.get() + searched_to_, '\n', end_ - searched_to_);
  if (newline == nullptr) {
    // Remembers the searched part, so a long line arriving over many reads is not searched from
    // its start each time.
    searched_to_ = end_;
    return std::nullopt;
  }
  const auto feed = static_cast<std::size_t>(static_cast<const char*>(newline) - buffer_.get());
  std::size_t line_end = feed;
  // The first test keeps an empty line from looking at the byte before it, which belongs to the
  // previous line.
  if (line_end > start_ && buffer_[line_end - 1] == '\r') {
    --line_end;
  }
  const std::string_view line(buffer_.get() + start_, line_end - start_);
  start_ = searched_to_ = feed + 1;
  return line;
}

std::optional<std::string_view> LineReader::take_unfinished_line() {
  if (start_ >= end_) {
    start_ = end_ = searched_to_ = 0;
    return std::nullopt;
  }
  const std::string_view line(buffer_.get() + start_, end_ - start_);
  start_ = end_ = searched_to_ = 0;
  return line;
}

Status LineReader::fill() {
  // Only the unfinished line moves, once per read.
  if (start_ > 0) {
    std::memmove(buffer_.get(), buffer_.get() + start_, end_ - start_);
    end_ -= start_;
    searched_to_ -= start_;
    start_ = 0;
  }
  // Makes room first, because a read of length 0 returns 0 and would pass for the end of the
  // stream.
  if (end_ == capacity_) {
    const std::size_t grown = std::max(kBufferSize, capacity_ * 2);
    auto larger = std::make_unique_for_overwrite<char[]>(grown);
    if (end_ > 0) {
      std::memcpy(larger.get(), buffer_.get(), end_);
    }
    buffer_ = std::move(larger);
    capacity_ = grown;
  }
  while (true) {
    const ssize_t count = ::read(stream_.get(), buffer_.get() + end_, capacity_ - end_);
    if (count >= 0) {
      ended_ = count == 0;
      end_ += static_cast<std::size_t>(count);
      return {};
    }
    if (errno != EINTR) {
      return fail(os_error_text(errno));
    }
  }
}

Result<std::span<const std::string_view>> LineReader::next_lines() {
  lines_.clear();
  while (true) {
    while (const auto line = take_buffered_line()) {
      lines_.push_back(*line);
    }
    if (!lines_.empty()) {
      return lines_;
    }
    if (at_end()) {
      if (const auto line = take_unfinished_line()) {
        lines_.push_back(*line);
      }
      return lines_;
    }
    if (auto filled = fill(); !filled) {
      return fail(filled.error());
    }
  }
}

}  // namespace halvorine::platform

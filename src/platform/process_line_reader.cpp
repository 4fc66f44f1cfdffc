#include "platform/process_line_reader.h"

#include <unistd.h>

#include <array>
#include <cerrno>

#include "common/os_error.h"

namespace halvorine::platform {

Result<std::optional<std::string>> LineReader::next_line() {
  while (true) {
    const auto newline = pending_.find('\n', searched_to_);
    if (newline != std::string::npos) {
      std::size_t end = newline;
      if (end > start_ && pending_[end - 1] == '\r') {
        --end;
      }
      std::string line = pending_.substr(start_, end - start_);
      start_ = searched_to_ = newline + 1;
      return line;
    }
    searched_to_ = pending_.size();
    if (ended_ || !stream_) {
      if (start_ >= pending_.size()) {
        pending_.clear();
        start_ = searched_to_ = 0;
        return std::optional<std::string>();
      }
      std::string line = pending_.substr(start_);
      pending_.clear();
      start_ = searched_to_ = 0;
      return line;
    }
    // Only the unfinished line moves, once per refill.
    if (start_ > 0) {
      pending_.erase(0, start_);
      searched_to_ -= start_;
      start_ = 0;
    }
    std::array<char, kBufferSize> buffer;
    const ssize_t count = ::read(stream_.get(), buffer.data(), buffer.size());
    if (count < 0) {
      if (errno == EINTR) {
        continue;
      }
      return fail(os_error_text(errno));
    }
    if (count == 0) {
      ended_ = true;
      continue;
    }
    pending_.append(buffer.data(), static_cast<std::size_t>(count));
  }
}

}  // namespace halvorine::platform

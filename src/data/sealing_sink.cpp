#include "data/sealing_sink.h"

#include <array>
#include <cstdint>
#include <utility>

namespace halvorine {

SealingSink::SealingSink(platform::AesGcm& cipher, FileReplacement& file, std::size_t piece_size)
    // A piece may run a little over its size: the writer hands it over after a whole value.
    : cipher_(cipher), file_(file), piece_capacity_(piece_size + piece_size / 4) {
  sealer_ = std::jthread([this] { seal_pieces(); });
  try {
    file_writer_ = std::jthread([this] { write_pieces(); });
  } catch (...) {
    stop_taking_pieces();  // the sealing thread must not wait for pieces that never come
    throw;
  }
}

SealingSink::~SealingSink() {
  stop_taking_pieces();
}

void SealingSink::stop_taking_pieces() {
  if (!std::exchange(pieces_closed_, true)) {
    pieces_.close();
  }
}

void SealingSink::consume(std::string& text) {
  if (failed_.load(std::memory_order_relaxed)) {
    return;  // nothing more is kept: the writer only runs to its end
  }
  pieces_.put(text);
  // The buffer that came back is sized once, the first time round: memory touched for the first
  // time is dear.
  text.clear();
  text.reserve(piece_capacity_);
}

void SealingSink::fail_with(Status error) {
  std::lock_guard lock(failure_mutex_);
  if (error_ && !exception_) {
    error_ = std::move(error);
  }
  failed_ = true;
}

void SealingSink::keep_exception() {
  std::lock_guard lock(failure_mutex_);
  if (!exception_) {
    exception_ = std::current_exception();
  }
  failed_ = true;
}

// After a failure both threads go on taking pieces and drop them, so that the one before never
// waits on a stopped thread.
void SealingSink::seal_pieces() {
  try {
    std::string piece;
    std::string encoded;
    while (pieces_.take(piece)) {
      if (failed_) {
        continue;
      }
      try {
        auto* bytes = reinterpret_cast<std::uint8_t*>(piece.data());
        if (auto sealed = cipher_.update(as_bytes(piece), bytes); !sealed) {
          fail_with(std::move(sealed));
          continue;
        }
        encoded.clear();
        encoded.reserve(piece_capacity_ / 3 * 4 + 4);
        encoder_.append(ByteView(bytes, piece.size()), encoded);
        encoded_.put(encoded);
      } catch (...) {
        keep_exception();
      }
    }
  } catch (...) {
    keep_exception();
  }
  encoded_.close();
}

void SealingSink::write_pieces() {
  try {
    std::string encoded;
    while (encoded_.take(encoded)) {
      if (failed_) {
        continue;
      }
      try {
        if (auto written = file_.write(encoded); !written) {
          fail_with(std::move(written));
          continue;
        }
        file_.start_write_back();
      } catch (...) {
        keep_exception();
      }
    }
  } catch (...) {
    keep_exception();
  }
}

Status SealingSink::finish() {
  stop_taking_pieces();
  sealer_.join();
  file_writer_.join();
  if (exception_) {
    std::rethrow_exception(exception_);
  }
  if (!error_) {
    return error_;
  }
  std::array<std::uint8_t, platform::kGcmTagSize> tag{};
  if (auto sealed = cipher_.end_seal(tag); !sealed) {
    return sealed;
  }
  std::string tail;
  encoder_.append(tag, tail);
  encoder_.finish(tail);
  return file_.write(tail);
}

}  // namespace halvorine

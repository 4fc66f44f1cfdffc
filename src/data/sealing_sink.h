#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

#include "common/base64.h"
#include "common/file_io.h"
#include "common/handoff.h"
#include "common/json_writer.h"
#include "common/result.h"
#include "platform/crypto.h"

namespace halvorine {

// Takes a sealed store's JSON from the writer piece by piece and puts its ciphertext, in Base64,
// into the file, so that no full-size copy of the payload, its ciphertext or its Base64 is ever
// held. Three threads share the work, each on its own piece: the writer makes the next piece while
// a second thread encrypts the one before it where it lies and encodes it, and a third writes the
// one before that to the file and has the system start putting it on disk. The first error stops
// all further work and is kept.
class SealingSink final : public json::Sink {
 public:
  // The cipher has begun sealing; the file has the envelope up to the ciphertext.
  SealingSink(platform::AesGcm& cipher, FileReplacement& file, std::size_t piece_size);
  ~SealingSink() override;
  SealingSink(const SealingSink&) = delete;
  SealingSink& operator=(const SealingSink&) = delete;

  void consume(std::string& text) override;

  // Once the writer has finished: writes the rest of the ciphertext's Base64, tag included.
  // Rethrows an exception from the other threads.
  Status finish();

 private:
  void seal_pieces();
  void write_pieces();
  void fail_with(Status error);
  void keep_exception();
  // Closes the first handoff, once: the others follow as each thread runs out of pieces.
  void stop_taking_pieces();

  platform::AesGcm& cipher_;
  FileReplacement& file_;
  std::size_t piece_capacity_;
  base64::StandardEncoder encoder_;  // the sealing thread's, then finish()'s
  Handoff<std::string> pieces_;      // JSON, from the writer to the sealing thread
  Handoff<std::string> encoded_;     // Base64, from the sealing thread to the file thread
  bool pieces_closed_ = false;
  std::atomic<bool> failed_ = false;
  std::mutex failure_mutex_;
  Status error_;
  std::exception_ptr exception_;
  // Last: joined before the rest goes.
  std::jthread sealer_;
  std::jthread file_writer_;
};

}  // namespace halvorine

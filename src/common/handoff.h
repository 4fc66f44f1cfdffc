#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <utility>

namespace halvorine {

// Passes buffers from one thread to the next in order, up to `Slots` of them waiting. Buffers are
// swapped, never copied: whoever puts a full buffer gets back one the taker finished with, so the
// same few buffers go round and their memory is touched for the first time only once. Several
// slots let the two threads run at nearly the same pace without waiting for each other: waking a
// sleeping thread costs far more than handing over a buffer.
template <class Buffer, std::size_t Slots = 4>
class Handoff {
 public:
  // Waits for a free slot, then leaves `buffer` there and gets a finished one back.
  void put(Buffer& buffer) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return waiting_ < Slots; });
    std::swap(buffer, slots_[(first_ + waiting_) % Slots]);
    ++waiting_;
    changed_.notify_one();
  }

  // Waits for a buffer and takes it, leaving `buffer` (the one finished with) in its place; false
  // once the giver has closed and nothing is left.
  bool take(Buffer& buffer) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return waiting_ > 0 || closed_; });
    if (waiting_ == 0) {
      return false;
    }
    std::swap(buffer, slots_[first_]);
    first_ = (first_ + 1) % Slots;
    --waiting_;
    changed_.notify_one();
    return true;
  }

  // Nothing more will be put.
  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    changed_.notify_one();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::array<Buffer, Slots> slots_;
  std::size_t first_ = 0;    // the slot taken next
  std::size_t waiting_ = 0;  // full slots from `first_` on
  bool closed_ = false;
};

}  // namespace halvorine

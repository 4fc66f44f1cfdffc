#pragma once

#include <cstdint>
#include <mutex>

namespace halvorine {

// A value that is only reachable while its mutex is held. Every lock() counts as a change, so a
// reader can tell from the count whether the value may differ from when it last looked.
template <class T>
class Guarded {
 public:
  template <class Value>
  class BasicAccess {
   public:
    BasicAccess(std::mutex& mutex, Value& value, std::uint64_t& changes, bool changing)
        : lock_(mutex), value_(&value), changes_(changing ? ++changes : changes) {}
    Value& operator*() const { return *value_; }
    Value* operator->() const { return value_; }
    // How often the value was opened for change, this opening included.
    std::uint64_t changes() const { return changes_; }

   private:
    std::unique_lock<std::mutex> lock_;
    Value* value_;
    std::uint64_t changes_;
  };
  using Access = BasicAccess<T>;
  using ReadAccess = BasicAccess<const T>;

  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}

  Access lock() { return Access(mutex_, value_, changes_, true); }
  // For looking only: it leaves the change count as it is.
  ReadAccess read() { return ReadAccess(mutex_, value_, changes_, false); }

 private:
  std::mutex mutex_;
  T value_{};
  std::uint64_t changes_ = 0;
};

}  // namespace halvorine

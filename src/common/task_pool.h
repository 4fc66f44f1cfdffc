#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "common/result.h"

namespace halvorine {

// Runs tasks on reused threads. A task never waits for another to finish: when every thread is
// busy (a task may block for as long as it likes) a new thread starts. A thread left idle for
// `idle_timeout` ends unless it is one of the `kept_idle` kept for the next burst. The destructor
// runs every task already handed in, then joins every thread.
class TaskPool {
 public:
  static constexpr std::size_t kDefaultKeptIdle = 4;
  static constexpr std::chrono::milliseconds kDefaultIdleTimeout{30'000};

  explicit TaskPool(std::size_t kept_idle = kDefaultKeptIdle,
                    std::chrono::milliseconds idle_timeout = kDefaultIdleTimeout);
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // Hands `task` to a thread. Fails, without running it, when no thread can be started for it or
  // the pool is shutting down. Exceptions thrown by a task are swallowed.
  Status submit(std::function<void()> task);

  // Threads alive now, and how many of them wait for work.
  std::size_t thread_count() const;
  std::size_t idle_count() const;
  // Threads started over the pool's life.
  std::size_t threads_started() const;

 private:
  void work(std::size_t id);
  void join_finished();

  const std::size_t kept_idle_;
  const std::chrono::milliseconds idle_timeout_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::map<std::size_t, std::thread> threads_;
  std::vector<std::thread> finished_;
  std::size_t idle_ = 0;
  std::size_t started_ = 0;
  bool stopping_ = false;
};

}  // namespace halvorine

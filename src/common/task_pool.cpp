#include "common/task_pool.h"

#include <system_error>
#include <utility>

namespace halvorine {

TaskPool::TaskPool(std::size_t kept_idle, std::chrono::milliseconds idle_timeout)
    : kept_idle_(kept_idle), idle_timeout_(idle_timeout) {}

TaskPool::~TaskPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  std::map<std::size_t, std::thread> running;
  std::vector<std::thread> finished;
  {
    std::lock_guard lock(mutex_);
    running.swap(threads_);
    finished.swap(finished_);
  }
  for (auto& [id, thread] : running) {
    thread.join();
  }
  for (auto& thread : finished) {
    thread.join();
  }
}

Status TaskPool::submit(std::function<void()> task) {
  join_finished();
  std::unique_lock lock(mutex_);
  if (stopping_) {
    return fail("The task pool is shutting down");
  }
  queue_.push_back(std::move(task));
  // Each queued task needs a waiting thread of its own; a woken thread counts as idle until it
  // takes its task.
  if (idle_ >= queue_.size()) {
    lock.unlock();
    wake_.notify_one();
    return {};
  }
  const std::size_t id = started_;
  try {
    threads_.emplace(id, std::thread([this, id] { work(id); }));
  } catch (const std::system_error& error) {
    if (threads_.empty()) {
      queue_.pop_back();
      return fail(std::string("Unable to start a background task: ") + error.what());
    }
    // The threads there are take it in turn.
    return {};
  }
  ++started_;
  return {};
}

void TaskPool::work(std::size_t id) {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!queue_.empty()) {
      auto task = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      try {
        task();
      } catch (...) {
      }
      task = nullptr;  // whatever the task holds is released outside the lock
      lock.lock();
      continue;
    }
    if (stopping_) {
      break;
    }
    ++idle_;
    const bool woken =
        wake_.wait_for(lock, idle_timeout_, [this] { return !queue_.empty() || stopping_; });
    --idle_;
    if (!woken && idle_ >= kept_idle_) {
      break;
    }
  }
  // The destructor may already hold this thread's handle; otherwise the next caller joins it.
  if (auto self = threads_.find(id); self != threads_.end()) {
    finished_.push_back(std::move(self->second));
    threads_.erase(self);
  }
}

void TaskPool::join_finished() {
  std::vector<std::thread> finished;
  {
    std::lock_guard lock(mutex_);
    finished.swap(finished_);
  }
  for (auto& thread : finished) {
    thread.join();
  }
}

std::size_t TaskPool::thread_count() const {
  std::lock_guard lock(mutex_);
  return threads_.size();
}

std::size_t TaskPool::idle_count() const {
  std::lock_guard lock(mutex_);
  return idle_;
}

std::size_t TaskPool::threads_started() const {
  std::lock_guard lock(mutex_);
  return started_;
}

}  // namespace halvorine

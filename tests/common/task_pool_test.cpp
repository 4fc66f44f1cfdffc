/*
 * Drives TaskPool through submit and reads its thread counters, with latches and shared futures
 * holding tasks in place while the counts are checked. Together the tests show that an idle thread
 * is reused, that blocked tasks make the pool grow past its kept count, that surplus idle threads
 * end after a delay, and that destroying the pool first finishes what was queued.
 */
#include "common/task_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace halvorine {
namespace {

using namespace std::chrono_literals;

// Waits (generously) for a condition that another thread brings about.
template <class Condition>
bool eventually(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(TaskPool, TasksOneAfterAnotherShareOneThread) {
  TaskPool pool;
  std::set<std::thread::id> ran_on;
  for (int i = 0; i < 50; ++i) {
    std::promise<std::thread::id> done;
    auto id = done.get_future();
    // The previous task's thread must be back to waiting before the next arrives.
    ASSERT_TRUE(eventually([&] { return pool.idle_count() == pool.thread_count(); }));
    ASSERT_TRUE(pool.submit([&done] { done.set_value(std::this_thread::get_id()); }));
    // get() blocks until the task has run, so no two tasks overlap and one thread can serve all
    // 50.
    ran_on.insert(id.get());
  }
  EXPECT_EQ(ran_on.size(), 1u);
  EXPECT_EQ(pool.threads_started(), 1u);
}

TEST(TaskPool, BlockingTasksNeverStarveTheNextOne) {
  constexpr int kBlocked = 12;
  TaskPool pool(2);
  // Counts the 12 blocked tasks and the extra one. The wait for all 13 returns only if the extra
  // task ran while the others still held their threads.
  std::latch all_started(kBlocked + 1);
  std::promise<void> release;
  // Tasks copy the shared future, because they may still be waking when this function's locals are
  // destroyed.
  std::shared_future<void> released = release.get_future().share();
  for (int i = 0; i < kBlocked; ++i) {
    ASSERT_TRUE(pool.submit([&all_started, released] {
      all_started.count_down();
      released.wait();
    }));
  }
  // Every blocked body is running at once, and one more task still gets a thread.
  std::promise<void> extra;
  ASSERT_TRUE(pool.submit([&] {
    all_started.count_down();
    extra.set_value();
  }));
  all_started.wait();
  extra.get_future().wait();
  EXPECT_GE(pool.thread_count(), static_cast<std::size_t>(kBlocked));
  release.set_value();
}

TEST(TaskPool, SurplusIdleThreadsEndAndTheKeptOnesServeTheNextBurst) {
  constexpr int kBurst = 6;
  TaskPool pool(2, 20ms);
  std::latch started(kBurst);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  for (int i = 0; i < kBurst; ++i) {
    ASSERT_TRUE(pool.submit([&started, released] {
      started.count_down();
      released.wait();
    }));
  }
  started.wait();
  EXPECT_EQ(pool.thread_count(), static_cast<std::size_t>(kBurst));
  release.set_value();
  // The burst needed 6 threads at once; 4 of them must end once they have idled, leaving the 2
  // kept ones.
  ASSERT_TRUE(eventually([&] { return pool.thread_count() == 2; }));
  EXPECT_EQ(pool.idle_count(), 2u);

  const auto before = pool.threads_started();
  std::latch second(2);
  std::promise<void> second_release;
  std::shared_future<void> second_released = second_release.get_future().share();
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(pool.submit([&second, second_released] {
      second.count_down();
      second_released.wait();
    }));
  }
  second.wait();
  // Both tasks were running together when the latch opened, so an unchanged total means that the
  // two kept threads took them.
  EXPECT_EQ(pool.threads_started(), before);
  second_release.set_value();
}

TEST(TaskPool, EveryTaskRunsOnceEvenFromManySubmitters) {
  constexpr int kSubmitters = 8;
  constexpr int kEach = 500;
  std::atomic<int> ran{0};
  {
    TaskPool pool(3, 1ms);  // threads come and go while the tasks pour in
    // Declared after the pool and so destroyed first: the submitters are joined, then the pool's
    // destructor finishes the queue. Only then is the count of 8 * 500 = 4000 final.
    std::vector<std::jthread> submitters;
    for (int s = 0; s < kSubmitters; ++s) {
      submitters.emplace_back([&] {
        for (int i = 0; i < kEach; ++i) {
          ASSERT_TRUE(pool.submit([&ran] { ran.fetch_add(1); }));
        }
      });
    }
  }
  EXPECT_EQ(ran.load(), kSubmitters * kEach);
}

TEST(TaskPool, ShutdownFinishesQueuedAndRunningTasksAndSurvivesThrowingOnes) {
  std::atomic<int> finished{0};
  {
    TaskPool pool(1);
    // The exception must neither end the process nor cost the pool the 20 tasks queued behind it.
    ASSERT_TRUE(pool.submit([] { throw std::runtime_error("task failure"); }));
    for (int i = 0; i < 20; ++i) {
      ASSERT_TRUE(pool.submit([&finished] {
        std::this_thread::sleep_for(2ms);
        finished.fetch_add(1);
      }));
    }
  }
  EXPECT_EQ(finished.load(), 20);
}

}  // namespace
}  // namespace halvorine

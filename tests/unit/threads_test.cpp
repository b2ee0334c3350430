/*
 * Exercises the threading layer through its callers: channels between two threads, work handed to
 * a worker with its result returned, closures posted to the main queue, and the end of background
 * jobs at quit. Posted closures and worker results are seen only once the test pumps the main
 * queue, so those tests wait with pump_until. The quit tests run in a child process and pass their
 * findings back as a report string.
 */
#include "base/channel.h"
#include "base/threads.h"
#include "capture/worker.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

using namespace std::chrono_literals;

TEST(Channel, DeliversTimesOutAndReportsClosedSender) {
  {
    auto [tx, rx] = base::channel<int>();
    std::thread t([tx = std::move(tx)]() mutable {
      std::this_thread::sleep_for(20ms);
      tx.send(42);
    });
    auto got = rx.recv_for(5s);
    t.join();
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(*got, 42);
  }
  {
    // The sender stays alive in this scope, so the wait can end only by its time limit and not by
    // a closed channel.
    auto [tx, rx] = base::channel<int>();
    auto got = rx.recv_for(30ms);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), "timed out waiting on channel");
    tx.send(1); // a late answer is discarded, not kept for anyone
  }
  {
    auto [tx, rx] = base::channel<int>();
    // The thread's closure owns the sender and ends without sending, which closes the channel well
    // before the 5 s limit.
    std::thread t([tx = std::move(tx)]() mutable { std::this_thread::sleep_for(10ms); });
    auto got = rx.recv_for(5s);
    t.join();
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), "channel is empty and sending half is closed");
  }
}

TEST(Worker, RunsOffTheMainThreadAndHandsTheResultToTheMainThread) {
  // Both thread flags start at the opposite of the expected value, so a callback that never ran
  // cannot pass.
  bool work_on_main = true, done_on_main = false, done = false;
  std::unique_ptr<int> moved_in = std::make_unique<int>(5);
  capture::worker(
      [&, p = std::shared_ptr<int>(std::move(moved_in))] {
        work_on_main = base::is_main_thread();
        return base::Result<std::unique_ptr<int>>(std::make_unique<int>(*p * 2));
      },
      [&](base::Result<std::unique_ptr<int>> result) {
        done_on_main = base::is_main_thread();
        done = result.ok() && *result.value() == 10;
      });
  ASSERT_TRUE(testing_support::pump_until([&] { return done; }));
  EXPECT_FALSE(work_on_main);
  EXPECT_TRUE(done_on_main);
}

TEST(MainQueue, PostsFromWorkersInOrderAndHonoursDelay) {
  std::vector<int> seen;
  std::thread t([&] {
    for (int i = 0; i < 5; ++i) base::post_main([&seen, i] { seen.push_back(i); });
  });
  t.join();
  ASSERT_TRUE(testing_support::pump_until([&] { return seen.size() == 5; }));
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4}));

  // Taken before the post, so the measured gap includes the full delay.
  const auto start = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point fired;
  std::thread([&] { base::post_main_after(150ms, [&] { fired = std::chrono::steady_clock::now(); }); }).join();
  // A default time point counts zero since its epoch, so a non-zero count means the closure has
  // run.
  ASSERT_TRUE(testing_support::pump_until([&] { return fired.time_since_epoch().count() != 0; }));
  EXPECT_GE(fired - start, 150ms);
}

TEST(FatalStops, OffMainThreadEntryStops) {
  EXPECT_DEATH(base::fatal("failed to spawn thread"), "failed to spawn thread");
}

TEST(Quit, WaitsForRunningJobsAndStartsNoMore) {
  // Quitting is for good, so it happens in a child.
  const auto child = testing_support::in_child([] {
    std::atomic<bool> finished{false}, started_late{false};
    base::spawn_detached([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      finished = true;
    });
    const bool none_left = base::finish_jobs(std::chrono::seconds(10));
    base::spawn_detached([&] { started_late = true; });
    // Gives a job wrongly started after the quit time to set its flag.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return std::string(none_left ? "none left" : "left") + (finished ? ", finished" : "") +
           (started_late ? ", started after the quit" : "");
  });
  ASSERT_TRUE(child.exited);
  EXPECT_EQ(child.report, "none left, finished");
}

TEST(Quit, AJobThatDoesNotEndIsAbandonedAfterTheWait) {
  const auto child = testing_support::in_child([] {
    base::on_abandon([] { std::fputs("cleaned up\n", stdout); });
    std::atomic<bool> release{false};
    base::spawn_detached([&] {
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    const auto before = std::chrono::steady_clock::now();
    const bool none_left = base::finish_jobs(std::chrono::milliseconds(100));
    const bool waited = std::chrono::steady_clock::now() - before >= std::chrono::milliseconds(100);
    // Set after both readings, so the job is still looping throughout the 100 ms wait.
    release = true;
    return std::string(none_left ? "none left" : "left") + (waited ? ", waited" : "");
  });
  ASSERT_TRUE(child.exited);
  EXPECT_EQ(child.report, "left, waited");
}

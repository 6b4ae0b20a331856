// The threads kept for searches: every piece of work shared out gets done once, round after
// round, and a search that finds the threads busy does its work alone.
#include "app/query/search_workers.hpp"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <set>

namespace vantle::app {
namespace search_workers_test {
namespace {

TEST(SearchWorkersTest, EveryPieceIsDoneOnceWhicheverThreadsJoin) {
  SearchWorkers workers;
  for (unsigned parts : {1u, 2u, 4u, 3u, 4u}) {
    for (int round = 0; round < 20; ++round) {
      constexpr int kPieces = 200;
      std::atomic<int> next{0};
      std::vector<std::atomic<int>> done(kPieces);
      std::atomic<unsigned> strangeParts{0};
      workers.run(parts, [&](unsigned part) {
        if (part >= parts) ++strangeParts;
        for (int piece; (piece = next++) < kPieces;) {
          // Pieces that take a while, so that a thread that joined is still at one when the
          // caller runs out of them.
          auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(20);
          while (std::chrono::steady_clock::now() < until) {
          }
          ++done[piece];
        }
      });
      // Every part that began has ended: nothing is still being done after run returns.
      for (int piece = 0; piece < kPieces; ++piece) ASSERT_EQ(done[piece], 1) << piece;
      EXPECT_EQ(strangeParts, 0u);
    }
  }
}

TEST(SearchWorkersTest, ASearchThatFindsThemBusyDoesItsWorkAlone) {
  SearchWorkers workers;
  std::promise<void> firstStarted;
  std::promise<void> secondDone;
  std::shared_future<void> secondDoneFuture = secondDone.get_future().share();
  std::thread first([&] {
    workers.run(2, [&](unsigned part) {
      if (part != 0) return;
      firstStarted.set_value();
      secondDoneFuture.wait();
    });
  });
  firstStarted.get_future().wait();
  std::set<unsigned> partsRun;
  workers.run(4, [&](unsigned part) { partsRun.insert(part); });
  secondDone.set_value();
  first.join();
  EXPECT_EQ(partsRun, std::set<unsigned>{0});
}

// The kept threads never share the caller's processor, where they would wait for the caller's
// part or take the processor from it: wherever the caller is, they may run on every other one.
TEST(SearchWorkersTest, TheKeptThreadsRunOffTheCallersProcessor) {
  cpu_set_t allowed;
  ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
  std::vector<int> processors;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) processors.push_back(cpu);
  }
  if (processors.size() < 2) GTEST_SKIP() << "the test runs on one processor";
  SearchWorkers workers;
  // The threads start here, where the whole mask holds.
  workers.run(3, [](unsigned) {});
  for (int caller : {processors.front(), processors.back(), processors.front()}) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(caller, &one);
    ASSERT_EQ(::pthread_setaffinity_np(::pthread_self(), sizeof one, &one), 0);
    std::mutex lock;
    std::vector<cpu_set_t> masks;
    workers.run(3, [&](unsigned part) {
      if (part == 0) {
        // Long enough for the kept threads to wake and join.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return;
      }
      cpu_set_t mask;
      if (::sched_getaffinity(0, sizeof mask, &mask) != 0) return;
      std::lock_guard hold(lock);
      masks.push_back(mask);
    });
    EXPECT_FALSE(masks.empty()) << "no kept thread joined in 50 ms";
    for (const cpu_set_t& mask : masks) {
      cpu_set_t expected = allowed;
      CPU_CLR(caller, &expected);
      EXPECT_TRUE(CPU_EQUAL(&mask, &expected)) << "caller on processor " << caller;
    }
  }
  ASSERT_EQ(::pthread_setaffinity_np(::pthread_self(), sizeof allowed, &allowed), 0);
}

}  // namespace
}  // namespace search_workers_test
}  // namespace vantle::app

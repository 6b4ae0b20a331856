// The threads kept for searches: every piece of work shared out gets done once, round after
// round, and a search that finds the threads busy does its work alone.
#include "app/query/search_workers.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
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

}  // namespace
}  // namespace search_workers_test
}  // namespace vantle::app

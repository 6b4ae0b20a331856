// Threads kept for searches.
//
// A search of a large index shares its slots among several threads. Starting a thread costs some
// 40 to 100 µs on the machines we run on, as much as a whole search of a rare word, and even
// waking a kept one takes tens of µs, so the threads are started once and the caller does not
// wait for them: it starts on the work itself at once, the kept threads join in as they wake, and
// a thread that wakes after the caller's part has ended stays out. The parts therefore take
// their work from a common pool, so that any of them can do all of it. The kept threads may run
// on every processor the process may run on but the caller's (keepOffCaller). One search uses
// the threads at a time; a search that finds them busy does all the work on its own thread.
#pragma once

#include <sched.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vantle::app {

class SearchWorkers {
 public:
  SearchWorkers() = default;
  // Stops the threads and waits for them.
  ~SearchWorkers();
  SearchWorkers(const SearchWorkers&) = delete;
  SearchWorkers& operator=(const SearchWorkers&) = delete;

  // Runs part(0) on the calling thread and part(1) to part(parts - 1) on kept threads (started
  // when first needed) that wake before part(0) has ended; returns when every part begun has
  // ended. Parts must not throw. The kept threads run on the processors that the process could
  // run on when they were started, but the caller's.
  void run(unsigned parts, const std::function<void(unsigned)>& part);

 private:
  void serve(unsigned index);
  // Keeps the threads off the calling thread's processor.
  void keepOffCaller();

  std::mutex useLock_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::vector<std::thread> threads_;
  const std::function<void(unsigned)>* job_ = nullptr;
  unsigned parts_ = 0;
  // Parts begun on kept threads and not ended yet.
  unsigned running_ = 0;
  // Whether the caller's part still runs, so that others may join it.
  bool open_ = false;
  uint64_t round_ = 0;
  bool stopping_ = false;
  // The processors the process could run on when the threads were started, and the one they are
  // kept off (-1: none); both under useLock_ once the threads run.
  cpu_set_t allowed_{};
  int keptOff_ = -1;
};

}  // namespace vantle::app

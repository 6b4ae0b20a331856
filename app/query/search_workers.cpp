// The threads kept for searches.
#include "app/query/search_workers.hpp"

#include <pthread.h>
#include <sched.h>

namespace vantle::app {

SearchWorkers::~SearchWorkers() {
  {
    std::lock_guard lock(lock_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void SearchWorkers::serve(unsigned index) {
  // A woken thread of the batch policy does not take the processor from the thread that woke it:
  // the caller would otherwise wait for a worker to end before it starts its own part.
  sched_param normal{};
  ::pthread_setschedparam(::pthread_self(), SCHED_BATCH, &normal);
  uint64_t seen = 0;
  std::unique_lock lock(lock_);
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || round_ != seen; });
    if (stopping_) return;
    seen = round_;
    // Thread `index` runs part index + 1, if the round has that many parts and is still open.
    if (!open_ || index + 1 >= parts_) continue;
    const std::function<void(unsigned)>& part = *job_;
    ++running_;
    lock.unlock();
    part(index + 1);
    lock.lock();
    if (--running_ == 0 && !open_) done_.notify_one();
  }
}

void SearchWorkers::run(unsigned parts, const std::function<void(unsigned)>& part) {
  std::unique_lock use(useLock_, std::try_to_lock);
  if (!use.owns_lock() || parts <= 1) {
    part(0);
    return;
  }
  {
    std::lock_guard lock(lock_);
    while (threads_.size() + 1 < parts) {
      threads_.emplace_back(&SearchWorkers::serve, this, static_cast<unsigned>(threads_.size()));
    }
    job_ = &part;
    parts_ = parts;
    open_ = true;
    ++round_;
  }
  wake_.notify_all();
  part(0);
  std::unique_lock lock(lock_);
  open_ = false;
  done_.wait(lock, [&] { return running_ == 0; });
  job_ = nullptr;
}

}  // namespace vantle::app

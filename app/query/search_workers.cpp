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

void SearchWorkers::keepOffCaller() {
  // A woken thread goes back to the processor it ran on last, or to the waker's, when the kernel
  // finds no idle one quickly, as on a busy machine. On the caller's processor it either waits
  // for the caller's part to end or takes the processor from the caller, and the search loses a
  // thread either way: the caller's part began some 0.3 ms late, or, with the threads of the
  // batch policy (which take no processor from a running thread), one of four threads hardly
  // ever joined. Kept off the caller's processor, the threads take the others, from other
  // programs too; the mask is set again only when the caller is on another processor than last
  // time.
  int here = ::sched_getcpu();
  if (here < 0 || here == keptOff_ || !CPU_ISSET(here, &allowed_) || CPU_COUNT(&allowed_) < 2) {
    return;
  }
  cpu_set_t others = allowed_;
  CPU_CLR(here, &others);
  for (std::thread& thread : threads_) {
    ::pthread_setaffinity_np(thread.native_handle(), sizeof others, &others);
  }
  keptOff_ = here;
}

void SearchWorkers::run(unsigned parts, const std::function<void(unsigned)>& part) {
  std::unique_lock use(useLock_, std::try_to_lock);
  if (!use.owns_lock() || parts <= 1) {
    part(0);
    return;
  }
  {
    std::lock_guard lock(lock_);
    if (threads_.empty() && ::sched_getaffinity(0, sizeof allowed_, &allowed_) != 0) {
      CPU_ZERO(&allowed_);
    }
    while (threads_.size() + 1 < parts) {
      threads_.emplace_back(&SearchWorkers::serve, this, static_cast<unsigned>(threads_.size()));
      keptOff_ = -1;
    }
    keepOffCaller();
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

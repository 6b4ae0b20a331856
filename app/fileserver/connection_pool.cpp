// The file server's worker threads.
#include "app/fileserver/connection_pool.hpp"

namespace vantle::app::fileserver {
namespace {

// Set on the accepting thread while it runs a connection the pool has no worker for.
thread_local bool tRefusing = false;

}  // namespace

ConnectionPool::ConnectionPool(size_t workers) : workers_(workers) {
  for (size_t i = 0; i < workers_; ++i) threads_.emplace_back([this] { work(); });
}

ConnectionPool::~ConnectionPool() { shutdown(); }

bool ConnectionPool::refusingHere() { return tRefusing; }

void ConnectionPool::enqueue(std::function<void()> job) {
  {
    std::lock_guard hold(lock_);
    if (busy_ < workers_) {
      ++busy_;
      jobs_.push_back(std::move(job));
      wake_.notify_one();
      return;
    }
  }
  // The job sets up the connection and closes it; refused, that takes a moment only.
  tRefusing = true;
  job();
  tRefusing = false;
}

void ConnectionPool::shutdown() {
  {
    std::lock_guard hold(lock_);
    if (stopping_) return;
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void ConnectionPool::work() {
  std::unique_lock hold(lock_);
  while (true) {
    wake_.wait(hold, [this] { return stopping_ || !jobs_.empty(); });
    if (jobs_.empty()) return;
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    hold.unlock();
    job();
    job = nullptr;
    hold.lock();
    --busy_;
  }
}

}  // namespace vantle::app::fileserver

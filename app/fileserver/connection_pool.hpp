// The file server's worker threads, which take each connection at once or refuse it.
#pragma once

#include <httplib.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vantle::app::fileserver {

// The server's workers, one for each connection it may have open. httplib hands each accepted
// connection to its task queue and serves it there from the handshake to the last keep-alive
// request; a queue longer than the workers would hold connections nobody counts or times while
// slow clients keep every worker. So a connection that comes while every worker is busy is not
// queued: it is run at once on the accepting thread, where the guard shuts it down as its
// handshake starts, and the client sees it refused.
class ConnectionPool : public httplib::TaskQueue {
 public:
  explicit ConnectionPool(size_t workers);
  ~ConnectionPool() override;

  void enqueue(std::function<void()> job) override;
  void shutdown() override;

  // Whether the connection this thread is setting up is being refused (for the guard).
  static bool refusingHere();

 private:
  void work();

  size_t workers_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  size_t busy_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace vantle::app::fileserver

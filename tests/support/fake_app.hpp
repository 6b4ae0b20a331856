// A scriptable stand-in for the desktop app. It serves the app's local socket
// (one framed request, one framed reply per connection) on background threads,
// so client tests can dictate every reply, including the broken ones a real app
// only produces on a bad day.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vantle::testing {

// Length value meaning "this frame carries no data" (as opposed to zero bytes).
inline constexpr uint32_t kNoDataLength = 0xFFFFFFFFu;

struct Reply {
  enum class Kind { Bytes, NoData, Silent, CloseWithoutReply, WrongId, Announce };

  Kind kind = Kind::Bytes;
  // Bytes/WrongId: the data sent (empty = a zero-byte reply).
  // Announce: the bytes actually sent after the header.
  std::string bytes;
  // Wait this long after reading the request before acting.
  double delaySeconds = 0;
  // Announce: the length written in the header, whatever `bytes` holds; the
  // connection closes right after, so a larger value gives a truncated reply.
  uint32_t announcedLength = 0;

  static Reply json(std::string text);
  static Reply raw(std::string bytes);
  static Reply zeroBytes();
  static Reply noData();
  // Reads the request, never answers, keeps the connection open until the
  // FakeApp stops (or the client hangs up).
  static Reply silent();
  // Reads the request and closes.
  static Reply closeWithoutReply();
  // Answers with the request's id + 1 (wrapping).
  static Reply wrongId(std::string bytes);
  static Reply announce(uint32_t length, std::string bytes);

  // The same reply, delayed.
  Reply after(double seconds) &&;
};

struct ReceivedRequest {
  int32_t messageId = 0;
  std::optional<std::string> data;  // nullopt = a "no data" frame

  bool operator==(const ReceivedRequest&) const = default;
};

class FakeApp {
 public:
  // Creates missing parent folders (mode 0700), replaces a stale socket file
  // left at socketPath, binds, listens and starts serving. Throws
  // std::runtime_error on failure.
  explicit FakeApp(std::string socketPath);
  // Stops promptly, even while silent or delayed replies are pending; closes
  // every connection and removes the socket file.
  ~FakeApp();

  FakeApp(const FakeApp&) = delete;
  FakeApp& operator=(const FakeApp&) = delete;

  // Scripted replies, used in order, one per request.
  void enqueue(Reply reply);
  // Used when the queue is empty; initially Reply::json("{}").
  void setDefault(Reply reply);
  // false: connections accepted from now on are never read from, so a client
  // writing a large request blocks.
  void setReadRequests(bool read);
  // Called on a connection thread for every complete request, after it is
  // recorded and before the reply (or its delay). Calls may run concurrently.
  void onRequest(std::function<void(const ReceivedRequest&)> observer);

  std::vector<ReceivedRequest> requests() const;
  // Accepted connections, probes and unread ones included.
  int connections() const;
  bool waitForRequests(size_t count, double timeoutSeconds) const;
  bool waitForConnections(int count, double timeoutSeconds) const;
  const std::string& socketPath() const;

 private:
  struct Worker {
    std::thread thread;
    std::atomic<bool> done{false};
  };

  void acceptLoop();
  void reapFinishedWorkers();
  void serveConnection(int fd, bool readRequest);
  void closeDescriptors();

  std::string socketPath_;
  int listenFd_ = -1;
  // Written once on shutdown and never drained, so every poll() that includes
  // the read end wakes up and keeps waking up.
  int wakeRead_ = -1;
  int wakeWrite_ = -1;
  // Identity of the socket file we bound, so we never unlink someone else's.
  uint64_t socketDevice_ = 0;
  uint64_t socketInode_ = 0;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::deque<Reply> queue_;
  Reply default_;
  std::vector<ReceivedRequest> requests_;
  int connections_ = 0;
  bool readRequests_ = true;
  std::function<void(const ReceivedRequest&)> observer_;

  std::list<Worker> workers_;  // only touched by the accept thread, then the destructor
  std::thread acceptThread_;
};

}  // namespace vantle::testing

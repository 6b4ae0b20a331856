// Serving side of the test double: one thread accepts, one thread per
// connection reads the request and plays the scripted reply. Every blocking
// wait also watches the wake-up pipe, so shutdown never waits on a client.
#include "tests/support/fake_app.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace vantle::testing {
namespace {

// Client sockets are non-blocking: reads and writes are tried first and go to poll() only on
// EAGAIN, which lets the wake-up pipe interrupt them. A frame is an 8-byte header, id then length,
// both big-endian, followed by the data. The accept thread hands a new connection to a worker,
// which records the request and takes its reply under mutex_, then notifies waiters, calls the
// observer and acts on the reply without the lock. The destructor wakes the threads, joins the
// accept thread before the workers, and closes the descriptors last.
enum class IoResult { Done, Closed, Stopped, Failed };

constexpr size_t kReadChunk = size_t{1} << 20;

bool wakeSignalled(const pollfd& wake) {
  return (wake.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

// Waits until fd reports one of `events` (or an error); false if stopping.
bool waitFor(int fd, short events, int wakeFd) {
  for (;;) {
    pollfd fds[2] = {{fd, events, 0}, {wakeFd, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // The wake-up pipe is checked first, so stopping wins even when fd is ready too.
    if (wakeSignalled(fds[1])) return false;
    // poll() reports hang-ups and errors whether asked for or not. They count as ready here, and
    // the caller's next recv() or send() finds out which it was.
    if (fds[0].revents != 0) return true;
  }
}

IoResult readExact(int fd, int wakeFd, char* buffer, size_t size) {
  size_t got = 0;
  while (got < size) {
    ssize_t n = recv(fd, buffer + got, size - got, 0);
    if (n > 0) {
      got += static_cast<size_t>(n);
    } else if (n == 0) {
      return IoResult::Closed;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // A failed poll() also ends up as Stopped, since waitFor() returns false for both.
      if (!waitFor(fd, POLLIN, wakeFd)) return IoResult::Stopped;
    } else if (errno != EINTR) {
      return IoResult::Failed;
    }
  }
  return IoResult::Done;
}

IoResult writeAll(int fd, int wakeFd, const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    // MSG_NOSIGNAL: a client that gave up must not kill the test with SIGPIPE.
    ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n >= 0) {
      sent += static_cast<size_t>(n);
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!waitFor(fd, POLLOUT, wakeFd)) return IoResult::Stopped;
    } else if (errno != EINTR) {
      return IoResult::Failed;
    }
  }
  return IoResult::Done;
}

// Sleeps, but returns false as soon as the app is stopping.
bool sleepUnlessStopped(int wakeFd, double seconds) {
  using Clock = std::chrono::steady_clock;
  // The deadline is fixed once on the steady clock, so a poll() cut short by a signal does not
  // lengthen the total sleep.
  const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(seconds));
  for (;;) {
    const auto left = std::chrono::duration<double, std::milli>(deadline - Clock::now()).count();
    if (left <= 0) return true;
    pollfd wake = {wakeFd, POLLIN, 0};
    // Rounding up keeps a remainder such as 0.3 ms from becoming a zero timeout, which would spin.
    // The cap keeps the value within int; a longer sleep just goes round the loop again.
    int ready = poll(&wake, 1, static_cast<int>(std::min(std::ceil(left), 1e9)));
    if (ready > 0 && wakeSignalled(wake)) return false;
  }
}

// Holds a connection open until the app stops or the peer hangs up.
void holdOpen(int fd, int wakeFd) {
  // events = 0: only hang-up and errors, so unread request bytes do not wake us.
  waitFor(fd, 0, wakeFd);
}

// Big-endian; the unsigned char cast stops bytes of 0x80 and above from being sign-extended into
// the higher bits.
uint32_t decode32(const char* bytes) {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
  return value;
}

// Both numbers go out most significant byte first: header(3, 10) gives 00 00 00 03 00 00 00 0A.
std::string header(uint32_t id, uint32_t length) {
  std::string out(8, '\0');
  for (int i = 0; i < 4; ++i) {
    out[i] = static_cast<char>((id >> (24 - 8 * i)) & 0xFF);
    out[4 + i] = static_cast<char>((length >> (24 - 8 * i)) & 0xFF);
  }
  return out;
}

std::string frame(uint32_t id, const std::string& data) {
  return header(id, static_cast<uint32_t>(data.size())) + data;
}

void createMissingFolders(const std::string& socketPath) {
  // Starting at index 1 skips the root slash, and the part after the last slash is never made:
  // "/a/b/app.sock" creates "/a" and then "/a/b". Folders that already exist keep their mode.
  for (size_t slash = socketPath.find('/', 1); slash != std::string::npos;
       slash = socketPath.find('/', slash + 1)) {
    const std::string folder = socketPath.substr(0, slash);
    if (mkdir(folder.c_str(), 0700) == 0) {
      chmod(folder.c_str(), 0700);  // the umask must not loosen (or tighten) it
    } else if (errno != EEXIST) {
      throw std::runtime_error("FakeApp: cannot create " + folder + ": " + std::strerror(errno));
    }
  }
}

}  // namespace

Reply Reply::json(std::string text) { return raw(std::move(text)); }

Reply Reply::raw(std::string bytes) {
  Reply reply;
  reply.bytes = std::move(bytes);
  return reply;
}

// Kind stays Bytes with nothing in it, so the header says length 0, not kNoDataLength.
Reply Reply::zeroBytes() { return raw(""); }

Reply Reply::noData() {
  Reply reply;
  reply.kind = Kind::NoData;
  return reply;
}

Reply Reply::silent() {
  Reply reply;
  reply.kind = Kind::Silent;
  return reply;
}

Reply Reply::closeWithoutReply() {
  Reply reply;
  reply.kind = Kind::CloseWithoutReply;
  return reply;
}

Reply Reply::wrongId(std::string bytes) {
  Reply reply = raw(std::move(bytes));
  reply.kind = Kind::WrongId;
  return reply;
}

Reply Reply::announce(uint32_t length, std::string bytes) {
  Reply reply = raw(std::move(bytes));
  reply.kind = Kind::Announce;
  reply.announcedLength = length;
  return reply;
}

Reply Reply::after(double seconds) && {
  Reply delayed = std::move(*this);
  delayed.delaySeconds = seconds;
  return delayed;
}

FakeApp::FakeApp(std::string socketPath)
    : socketPath_(std::move(socketPath)), default_(Reply::json("{}")) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // A path as long as sun_path is refused too, because the copy below includes the terminating
  // NUL.
  if (socketPath_.empty() || socketPath_.size() >= sizeof(address.sun_path)) {
    throw std::runtime_error("FakeApp: unusable socket path '" + socketPath_ + "'");
  }
  std::memcpy(address.sun_path, socketPath_.c_str(), socketPath_.size() + 1);
  createMissingFolders(socketPath_);

  // A socket file left behind by a crashed run would make bind() fail.
  struct stat existing {};
  // lstat() does not follow a symlink, and anything other than a socket is left alone, in which
  // case bind() fails and reports it.
  if (lstat(socketPath_.c_str(), &existing) == 0 && S_ISSOCK(existing.st_mode)) {
    unlink(socketPath_.c_str());
  }

  auto fail = [this](const char* what) {
    // Saved first because the calls in closeDescriptors() can overwrite errno. The cleanup is done
    // by hand since a constructor that throws does not get its destructor run.
    const int error = errno;
    closeDescriptors();
    throw std::runtime_error(std::string("FakeApp: ") + what + " " + socketPath_ + ": " +
                             std::strerror(error));
  };
  listenFd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listenFd_ < 0) fail("socket for");
  if (bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) fail("bind");
  struct stat bound {};
  // bind() has just created the file; its device and inode are what closeDescriptors() later
  // compares before unlinking.
  if (stat(socketPath_.c_str(), &bound) != 0) fail("stat");
  socketDevice_ = bound.st_dev;
  socketInode_ = bound.st_ino;
  if (listen(listenFd_, SOMAXCONN) != 0) fail("listen on");
  int wake[2];
  if (pipe2(wake, O_CLOEXEC) != 0) fail("wake-up pipe for");
  wakeRead_ = wake[0];
  wakeWrite_ = wake[1];
  // Started last, because the loop uses the listening socket and the wake-up pipe at once.
  acceptThread_ = std::thread(&FakeApp::acceptLoop, this);
}

FakeApp::~FakeApp() {
  const char byte = 'x';
  while (write(wakeWrite_, &byte, 1) < 0 && errno == EINTR) {
  }
  // Once the accept thread is gone nothing else adds or erases workers, so the list can be walked
  // without a lock. The descriptors must stay open until the workers are joined, as they still
  // poll wakeRead_.
  if (acceptThread_.joinable()) acceptThread_.join();
  for (Worker& worker : workers_) worker.thread.join();
  closeDescriptors();
}

void FakeApp::closeDescriptors() {
  for (int* fd : {&listenFd_, &wakeRead_, &wakeWrite_}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
  struct stat current {};
  // An inode of 0 means no socket file is recorded. The path is also checked against the saved
  // identity, so a file that has since taken its place survives.
  if (socketInode_ != 0 && stat(socketPath_.c_str(), &current) == 0 &&
      current.st_dev == socketDevice_ && current.st_ino == socketInode_) {
    unlink(socketPath_.c_str());
  }
  socketInode_ = 0;
}

void FakeApp::enqueue(Reply reply) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(reply));
}

void FakeApp::setDefault(Reply reply) {
  std::lock_guard lock(mutex_);
  default_ = std::move(reply);
}

void FakeApp::setReadRequests(bool read) {
  std::lock_guard lock(mutex_);
  readRequests_ = read;
}

void FakeApp::onRequest(std::function<void(const ReceivedRequest&)> observer) {
  std::lock_guard lock(mutex_);
  observer_ = std::move(observer);
}

std::vector<ReceivedRequest> FakeApp::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

int FakeApp::connections() const {
  std::lock_guard lock(mutex_);
  return connections_;
}

bool FakeApp::waitForRequests(size_t count, double timeoutSeconds) const {
  std::unique_lock lock(mutex_);
  // The result is the condition itself: true at once if the count was already reached, false if
  // the time runs out first.
  return changed_.wait_for(lock, std::chrono::duration<double>(timeoutSeconds),
                           [&] { return requests_.size() >= count; });
}

bool FakeApp::waitForConnections(int count, double timeoutSeconds) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::duration<double>(timeoutSeconds),
                           [&] { return connections_ >= count; });
}

const std::string& FakeApp::socketPath() const { return socketPath_; }

void FakeApp::acceptLoop() {
  for (;;) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (wakeSignalled(fds[1])) return;
    reapFinishedWorkers();
    if ((fds[0].revents & POLLIN) == 0) continue;
    // The listening socket is non-blocking as well, so a connection that vanished after poll()
    // gives an error here instead of blocking the thread where it could not see the wake-up pipe.
    const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      // Out of descriptors and the like: back off instead of spinning.
      if (errno != EAGAIN && errno != EINTR && errno != ECONNABORTED &&
          !sleepUnlessStopped(wakeRead_, 0.01)) {
        return;
      }
      continue;
    }
    bool readRequest = true;
    {
      std::lock_guard lock(mutex_);
      ++connections_;
      // Sampled once per connection, so a later setReadRequests() does not change how this one is
      // treated.
      readRequest = readRequests_;
    }
    changed_.notify_all();
    // A std::list keeps its elements in place, so the reference captured by the thread stays valid
    // while other workers are added or erased.
    Worker& worker = workers_.emplace_back();
    worker.thread = std::thread([this, fd, readRequest, &worker] {
      serveConnection(fd, readRequest);
      close(fd);
      // Set as the last step, after the descriptor is closed, so that the join in
      // reapFinishedWorkers() has next to nothing to wait for.
      worker.done = true;
    });
  }
}

// Long benchmark runs open many connections; finished threads must not pile up.
void FakeApp::reapFinishedWorkers() {
  for (auto it = workers_.begin(); it != workers_.end();) {
    if (it->done) {
      it->thread.join();
      it = workers_.erase(it);
    } else {
      ++it;
    }
  }
}

void FakeApp::serveConnection(int fd, bool readRequest) {
  if (!readRequest) {
    holdOpen(fd, wakeRead_);
    return;
  }
  char head[8];
  // A peer that closes before a whole header is a liveness probe (or gave up).
  if (readExact(fd, wakeRead_, head, sizeof(head)) != IoResult::Done) return;
  ReceivedRequest request{static_cast<int32_t>(decode32(head)), std::nullopt};
  const uint32_t length = decode32(head + 4);
  if (length != kNoDataLength) {
    std::string& data = request.data.emplace();
    while (data.size() < length) {
      const size_t old = data.size();
      // The buffer grows as data arrives, not by the announced length up front: 2.5 MiB is read in
      // steps of 1, 1 and 0.5 MiB.
      data.resize(old + std::min<size_t>(kReadChunk, length - old));
      if (readExact(fd, wakeRead_, data.data() + old, data.size() - old) != IoResult::Done) return;
    }
  }

  Reply reply;
  std::function<void(const ReceivedRequest&)> observer;
  {
    // Recording the request and taking its reply happen under one lock, so concurrent connections
    // receive queued replies in the same order as their requests appear in requests_.
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    if (queue_.empty()) {
      reply = default_;
    } else {
      reply = std::move(queue_.front());
      queue_.pop_front();
    }
    observer = observer_;
  }
  changed_.notify_all();
  // Called without the lock, so an observer may call back into the FakeApp. Waiters were notified
  // just before, so waitForRequests() can return before the observer has finished.
  if (observer) observer(request);

  // Stopping during the delay drops the reply; the caller then closes the connection.
  if (reply.delaySeconds > 0 && !sleepUnlessStopped(wakeRead_, reply.delaySeconds)) return;
  const auto id = static_cast<uint32_t>(request.messageId);
  switch (reply.kind) {
    case Reply::Kind::Bytes:
      writeAll(fd, wakeRead_, frame(id, reply.bytes));
      break;
    case Reply::Kind::NoData:
      writeAll(fd, wakeRead_, header(id, kNoDataLength));
      break;
    case Reply::Kind::Silent:
      holdOpen(fd, wakeRead_);
      break;
    case Reply::Kind::CloseWithoutReply:
      break;
    case Reply::Kind::WrongId:
      // The id is unsigned here, so 0xFFFFFFFF wraps to 0.
      writeAll(fd, wakeRead_, frame(id + 1, reply.bytes));
      break;
    case Reply::Kind::Announce:
      writeAll(fd, wakeRead_, header(id, reply.announcedLength) + reply.bytes);
      break;
  }
}

}  // namespace vantle::testing

// A server for protocols that carry one request and one reply per connection.
//
// The event loop owns every connection until its request is complete. Connections wait in an
// epoll set (level-triggered: each wake-up reads one chunk, so one busy client cannot starve the
// others) and in a queue of read deadlines. Every connection gets the same time-out, so the queue
// is in deadline order by construction; a connection that finishes early leaves a stale entry
// behind, recognised by its id no longer being in the table. A complete request is taken out of
// the epoll set and handed, socket and all, to the workers' queue.
//
// A worker writes what of the reply the socket takes without waiting. What is left comes back to
// the loop through a queue and a wake-up eventfd; the loop puts the socket in the epoll set for
// writing and sends a chunk each time it can take more, under a queue of write deadlines that is
// in order for the same reason as the read deadlines'. So a client that never reads costs the
// reply's bytes until its deadline, never a worker.
//
// Stopping uses one eventfd that is written once and never read: it stays readable, so the event
// loop sees it at once.
#include "platform/request_server.hpp"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/deadline.hpp"
#include "platform/message_port.hpp"
#include "platform/request_framing.hpp"
#include "platform/tcp_peer.hpp"

namespace vantle::platform {
namespace {

constexpr uint64_t kListenerKey = 0;
constexpr uint64_t kStopKey = 1;
constexpr uint64_t kWakeKey = 2;
constexpr uint64_t kFirstConnectionKey = 3;
// Connections accepted per wake-up before the loop reads again, so a flood of new clients cannot
// keep the ones already connected waiting.
constexpr int kAcceptBatch = 256;
// How long accepting pauses when the process runs out of descriptors. The listener stays readable
// meanwhile, so without the pause the loop would spin.
constexpr double kAcceptPauseSeconds = 0.1;

struct Connection {
  UniqueFd socket;
  RequestReader reader;
};

struct Job {
  UniqueFd socket;
  Request request;
};

// A reply on its way out: the frame's header (empty for a line answer), then its body.
struct Reply {
  UniqueFd socket;
  std::string head;
  std::string body;
  size_t sent = 0;

  std::string_view rest() const {
    if (sent < head.size()) return std::string_view(head).substr(sent);
    return std::string_view(body).substr(sent - head.size());
  }
};

enum class Written { kAll, kMore, kFailed };

// Sends what the socket takes without waiting: as much as it can, or one send's worth when
// `once`. kMore: the rest waits for the socket to take more.
Written writeSome(Reply& reply, bool once) {
  while (true) {
    std::string_view rest = reply.rest();
    if (rest.empty()) return Written::kAll;
    ssize_t sent =
        ::send(reply.socket.get(), rest.data(), rest.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      reply.sent += static_cast<size_t>(sent);
      if (once && !reply.rest().empty()) return Written::kMore;
    } else if (sent < 0 && errno == EINTR) {
      continue;
    } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return Written::kMore;
    } else {
      return Written::kFailed;
    }
  }
}

// Ends a connection whose reply is written. Bytes the client sent beyond its request would make
// close() reset the connection, which can discard the reply before the client has read it; so we
// first end our side and take in what is already there.
void closeGracefully(UniqueFd socket) {
  ::shutdown(socket.get(), SHUT_WR);
  char sink[4096];
  for (int i = 0; i < 16; ++i) {
    if (::recv(socket.get(), sink, sizeof sink, MSG_DONTWAIT) <= 0) break;
  }
}

bool peerCredentialsAreOurs(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
}

}  // namespace

struct RequestServer::State {
  State(UniqueFd listenerSocket, RequestReader::Framing framingKind, size_t maxSize,
        RequestServerOptions serverOptions)
      : listener(std::move(listenerSocket)),
        framing(framingKind),
        maxRequestSize(maxSize),
        options(serverOptions) {}

  std::optional<std::string> start();
  void shutdown();
  void runLoop();
  void acceptConnections();
  void pauseAccepting();
  std::vector<bool> peersAreUs(const std::vector<UniqueFd>& sockets) const;
  void readFrom(uint64_t key);
  void dropConnection(uint64_t key);
  void takeReplies();
  void writeTo(uint64_t key);
  void dropReply(uint64_t key);
  void runWorker();
  // The reply to the job's request, or nothing when there is none to send.
  std::optional<Reply> serve(Job job);
  void finish(Reply reply);

  UniqueFd listener;
  RequestReader::Framing framing;
  size_t maxRequestSize;
  RequestServerOptions options;
  std::function<std::optional<std::string>(std::optional<std::string>, pid_t)> portHandler;
  std::function<std::string(std::string)> lineHandler;
  int family = AF_UNSPEC;

  std::mutex lifecycleMutex;  // serialises start() and stop()
  bool started = false;
  bool stopped = false;
  UniqueFd epoll;
  UniqueFd stopEvent;
  UniqueFd wakeEvent;  // a worker left a reply for the loop
  std::thread loop;
  std::vector<std::thread> workers;

  // Owned by the loop thread while it runs.
  std::unordered_map<uint64_t, Connection> connections;
  std::deque<std::pair<Deadline, uint64_t>> readDeadlines;
  std::unordered_map<uint64_t, Reply> replies;
  std::deque<std::pair<Deadline, uint64_t>> writeDeadlines;
  uint64_t nextKey = kFirstConnectionKey;
  std::optional<Deadline> acceptPausedUntil;
  std::vector<char> readBuffer = std::vector<char>(65536);

  // Shared between the loop and the workers.
  std::mutex jobsMutex;
  std::condition_variable jobsReady;
  std::deque<Job> jobs;
  std::deque<Reply> leftReplies;  // replies the workers could not write at once
  bool stopping = false;
  // Connections being read, queued or being answered; checked against maxConnections.
  std::atomic<size_t> openConnections{0};
};

std::optional<std::string> RequestServer::State::start() {
  if (started || stopped) return "the server was already started";
  started = true;
  sockaddr_storage address{};
  socklen_t size = sizeof address;
  if (!listener || ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &size)) {
    return std::string("no listening socket to serve: ") + std::strerror(errno);
  }
  family = address.ss_family;
  if (family != AF_UNIX && family != AF_INET) {
    return "the listening socket is neither a Unix nor an IPv4 socket; its peers cannot be checked";
  }
  int flags = ::fcntl(listener.get(), F_GETFL);
  if (flags < 0 || ::fcntl(listener.get(), F_SETFL, flags | O_NONBLOCK) != 0) {
    return std::string("cannot make the listening socket non-blocking: ") + std::strerror(errno);
  }
  epoll.reset(::epoll_create1(EPOLL_CLOEXEC));
  stopEvent.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  wakeEvent.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  epoll_event listenerEvent{};
  listenerEvent.events = EPOLLIN;
  listenerEvent.data.u64 = kListenerKey;
  epoll_event stopEventEntry{};
  stopEventEntry.events = EPOLLIN;
  stopEventEntry.data.u64 = kStopKey;
  epoll_event wakeEventEntry{};
  wakeEventEntry.events = EPOLLIN;
  wakeEventEntry.data.u64 = kWakeKey;
  if (!epoll || !stopEvent || !wakeEvent ||
      ::epoll_ctl(epoll.get(), EPOLL_CTL_ADD, listener.get(), &listenerEvent) != 0 ||
      ::epoll_ctl(epoll.get(), EPOLL_CTL_ADD, stopEvent.get(), &stopEventEntry) != 0 ||
      ::epoll_ctl(epoll.get(), EPOLL_CTL_ADD, wakeEvent.get(), &wakeEventEntry) != 0) {
    return std::string("cannot set up the event loop: ") + std::strerror(errno);
  }
  try {
    loop = std::thread([this] { runLoop(); });
    for (int i = 0; i < std::max(options.workers, 1); ++i) {
      workers.emplace_back([this] { runWorker(); });
    }
  } catch (const std::system_error& error) {
    shutdown();
    return std::string("cannot start the server's threads: ") + error.what();
  }
  return std::nullopt;
}

void RequestServer::State::shutdown() {
  if (stopped) return;
  stopped = true;
  {
    std::lock_guard lock(jobsMutex);
    stopping = true;  // from now on no worker takes a new job
  }
  jobsReady.notify_all();
  if (stopEvent) {
    uint64_t one = 1;
    while (::write(stopEvent.get(), &one, sizeof one) < 0 && errno == EINTR) {
    }
  }
  if (loop.joinable()) loop.join();
  // Everyone not being answered is let go now, not once the running handlers are done: requests
  // no worker took, connections still being read, and clients still in the backlog.
  std::deque<Job> unstarted;
  {
    std::lock_guard lock(jobsMutex);
    unstarted.swap(jobs);
  }
  unstarted.clear();
  connections.clear();
  listener.reset();
  for (std::thread& worker : workers) worker.join();
  workers.clear();
  std::lock_guard lock(jobsMutex);
  leftReplies.clear();  // left by handlers that returned after the loop ended
}

void RequestServer::State::runLoop() {
  std::vector<epoll_event> events(256);
  while (true) {
    int timeout = readDeadlines.empty() ? -1 : readDeadlines.front().first.pollMilliseconds();
    if (!writeDeadlines.empty()) {
      int writing = writeDeadlines.front().first.pollMilliseconds();
      timeout = timeout < 0 ? writing : std::min(timeout, writing);
    }
    if (acceptPausedUntil) {
      int pause = acceptPausedUntil->pollMilliseconds();
      timeout = timeout < 0 ? pause : std::min(timeout, pause);
    }
    int count = ::epoll_wait(epoll.get(), events.data(), static_cast<int>(events.size()), timeout);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) break;  // the set itself is broken; nothing more can be served
    bool stopRequested = false;
    for (int i = 0; i < count; ++i) stopRequested |= events[i].data.u64 == kStopKey;
    if (stopRequested) break;
    for (int i = 0; i < count; ++i) {
      uint64_t key = events[i].data.u64;
      if (key == kListenerKey) {
        acceptConnections();
      } else if (key == kWakeKey) {
        takeReplies();
      } else if (replies.count(key) != 0) {
        writeTo(key);
      } else {
        readFrom(key);
      }
    }
    while (!readDeadlines.empty() && readDeadlines.front().first.passed()) {
      dropConnection(readDeadlines.front().second);  // gone already if it finished in time
      readDeadlines.pop_front();
    }
    while (!writeDeadlines.empty() && writeDeadlines.front().first.passed()) {
      dropReply(writeDeadlines.front().second);  // a client that did not take its reply in time
      writeDeadlines.pop_front();
    }
    if (acceptPausedUntil && acceptPausedUntil->passed()) {
      acceptPausedUntil.reset();
      epoll_event event{};
      event.events = EPOLLIN;
      event.data.u64 = kListenerKey;
      ::epoll_ctl(epoll.get(), EPOLL_CTL_MOD, listener.get(), &event);
    }
  }
  connections.clear();
  readDeadlines.clear();
  openConnections -= replies.size();
  replies.clear();
  writeDeadlines.clear();
}

void RequestServer::State::pauseAccepting() {
  acceptPausedUntil = Deadline::after(kAcceptPauseSeconds);
  epoll_event event{};
  event.data.u64 = kListenerKey;
  ::epoll_ctl(epoll.get(), EPOLL_CTL_MOD, listener.get(), &event);
}

void RequestServer::State::acceptConnections() {
  std::vector<UniqueFd> accepted;
  for (int i = 0; i < kAcceptBatch; ++i) {
    UniqueFd socket(::accept4(listener.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!socket) {
      // A connection that failed on the way in; the next one may be fine.
      if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO || errno == EPERM) continue;
      // Out of descriptors or memory, or worse: accepting again at once would only spin.
      if (errno != EAGAIN && errno != EWOULDBLOCK) pauseAccepting();
      break;
    }
    if (openConnections.load() >= options.maxConnections) continue;  // over the cap: closed now
    ++openConnections;
    accepted.push_back(std::move(socket));
  }
  std::vector<bool> ours = peersAreUs(accepted);
  for (size_t i = 0; i < accepted.size(); ++i) {
    uint64_t key = nextKey++;
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = key;
    if (!ours[i] || ::epoll_ctl(epoll.get(), EPOLL_CTL_ADD, accepted[i].get(), &event) != 0) {
      accepted[i].reset();  // someone else's client: no answer at all
      --openConnections;
      continue;
    }
    connections.emplace(key,
                        Connection{std::move(accepted[i]), RequestReader(framing, maxRequestSize)});
    readDeadlines.emplace_back(Deadline::after(options.readTimeout), key);
  }
}

std::vector<bool> RequestServer::State::peersAreUs(const std::vector<UniqueFd>& sockets) const {
  std::vector<bool> ours(sockets.size(), false);
  if (family == AF_UNIX) {
    for (size_t i = 0; i < sockets.size(); ++i) ours[i] = peerCredentialsAreOurs(sockets[i].get());
  } else if (family == AF_INET && !sockets.empty()) {
    std::vector<int> fds;
    for (const UniqueFd& socket : sockets) fds.push_back(socket.get());
    std::vector<std::optional<uid_t>> uids = tcpPeerUids(fds);
    for (size_t i = 0; i < sockets.size(); ++i) ours[i] = uids[i] && *uids[i] == ::geteuid();
  }
  return ours;
}

void RequestServer::State::readFrom(uint64_t key) {
  auto found = connections.find(key);
  if (found == connections.end()) return;
  Connection& connection = found->second;
  RequestReader::Status status = RequestReader::Status::kRejected;
  ssize_t got = ::recv(connection.socket.get(), readBuffer.data(), readBuffer.size(), 0);
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  try {
    if (got > 0) {
      status = connection.reader.feed(std::string_view(readBuffer.data(), got));
    } else if (got == 0) {
      status = connection.reader.finish();
    }
  } catch (const std::bad_alloc&) {
    // No room for this request; the others may still fit.
  }
  if (status == RequestReader::Status::kNeedMore) return;
  if (status == RequestReader::Status::kRejected) {
    dropConnection(key);
    return;
  }
  ::epoll_ctl(epoll.get(), EPOLL_CTL_DEL, connection.socket.get(), nullptr);
  Job job{std::move(connection.socket), connection.reader.take()};
  connections.erase(found);
  {
    std::lock_guard lock(jobsMutex);
    jobs.push_back(std::move(job));
  }
  jobsReady.notify_one();
}

void RequestServer::State::dropConnection(uint64_t key) {
  if (connections.erase(key) != 0) --openConnections;
}

void RequestServer::State::takeReplies() {
  uint64_t count = 0;
  while (::read(wakeEvent.get(), &count, sizeof count) < 0 && errno == EINTR) {
  }
  std::deque<Reply> taken;
  {
    std::lock_guard lock(jobsMutex);
    taken.swap(leftReplies);
  }
  for (Reply& reply : taken) {
    uint64_t key = nextKey++;
    epoll_event event{};
    event.events = EPOLLOUT;
    event.data.u64 = key;
    if (::epoll_ctl(epoll.get(), EPOLL_CTL_ADD, reply.socket.get(), &event) != 0) {
      --openConnections;  // the reply is abandoned with its socket
      continue;
    }
    replies.emplace(key, std::move(reply));
    writeDeadlines.emplace_back(Deadline::after(options.writeTimeout), key);
  }
}

void RequestServer::State::writeTo(uint64_t key) {
  auto found = replies.find(key);
  // One send per wake-up, as reads take one chunk: a fast reader of a large reply does not keep
  // the loop from the others.
  Written written = writeSome(found->second, /*once=*/true);
  if (written == Written::kMore) return;
  if (written == Written::kAll) {
    ::epoll_ctl(epoll.get(), EPOLL_CTL_DEL, found->second.socket.get(), nullptr);
    closeGracefully(std::move(found->second.socket));
  }
  dropReply(key);
}

void RequestServer::State::dropReply(uint64_t key) {
  if (replies.erase(key) != 0) --openConnections;
}

void RequestServer::State::runWorker() {
  while (true) {
    Job job;
    {
      std::unique_lock lock(jobsMutex);
      jobsReady.wait(lock, [this] { return stopping || !jobs.empty(); });
      if (stopping) return;
      job = std::move(jobs.front());
      jobs.pop_front();
    }
    if (std::optional<Reply> reply = serve(std::move(job))) {
      finish(std::move(*reply));
    } else {
      --openConnections;
    }
  }
}

void RequestServer::State::finish(Reply reply) {
  Written written = writeSome(reply, /*once=*/false);
  if (written == Written::kMore) {
    {
      std::lock_guard lock(jobsMutex);
      if (!stopping) {
        leftReplies.push_back(std::move(reply));
        uint64_t one = 1;
        while (::write(wakeEvent.get(), &one, sizeof one) < 0 && errno == EINTR) {
        }
        return;  // the loop counts the connection off when it is done with it
      }
    }
  } else if (written == Written::kAll) {
    closeGracefully(std::move(reply.socket));
  }
  --openConnections;
}

std::optional<Reply> RequestServer::State::serve(Job job) {
  std::array<char, 8> header{};
  std::string_view head;
  std::string body;
  try {
    if (framing == RequestReader::Framing::kPortFrame) {
      ucred peer{};
      socklen_t size = sizeof peer;
      if (::getsockopt(job.socket.get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) peer.pid = 0;
      std::optional<std::string> reply = portHandler(std::move(job.request.data), peer.pid);
      if (reply && reply->size() >= kNoDataLength) return std::nullopt;  // too large to frame
      header = portReplyHeader(job.request.messageId, reply);
      head = std::string_view(header.data(), header.size());
      if (reply) body = std::move(*reply);
    } else {
      body = lineHandler(std::move(*job.request.data));
    }
  } catch (...) {
    return std::nullopt;  // a failed handler: the client sees the connection close unanswered
  }
  return Reply{std::move(job.socket), std::string(head), std::move(body)};
}

RequestServer::RequestServer(UniqueFd listener, PortFraming framing, RequestServerOptions options)
    : state_(std::make_unique<State>(std::move(listener), RequestReader::Framing::kPortFrame,
                                     framing.maxDataSize, options)) {
  state_->portHandler = std::move(framing.handler);
}

RequestServer::RequestServer(UniqueFd listener, LineFraming framing, RequestServerOptions options)
    : state_(std::make_unique<State>(std::move(listener), RequestReader::Framing::kLine,
                                     framing.maxLineSize, options)) {
  state_->lineHandler = std::move(framing.handler);
}

RequestServer::~RequestServer() { stop(); }

std::optional<std::string> RequestServer::start() {
  std::lock_guard lock(state_->lifecycleMutex);
  return state_->start();
}

void RequestServer::stop() {
  std::lock_guard lock(state_->lifecycleMutex);
  state_->shutdown();
}

}  // namespace vantle::platform

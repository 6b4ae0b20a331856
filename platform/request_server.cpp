// A server for protocols that carry one request and one reply per connection.
//
// The event loop owns every connection until its request is complete. Connections wait in an
// epoll set (level-triggered: each wake-up reads one chunk, so one busy client cannot starve the
// others) and in a queue of read deadlines. Every connection gets the same time-out, so the queue
// is in deadline order by construction; a connection that finishes early leaves a stale entry
// behind, recognised by its id no longer being in the table. A connection is read once as soon
// as it is accepted: a client writes its request right after connecting, so it is usually there
// already, and such a connection never enters the epoll set. A complete request is handed,
// socket and all, to whichever thread answers it.
//
// The loop has no thread of its own. The server's threads take turns at it, leader and
// followers: one thread leads (waits in epoll and serves the events), the others wait. A leader
// that has read a complete request hands the loop to a waiting thread and answers the request
// itself, so the request goes on in the thread that is already awake; handing it to a sleeping
// worker would cost a second thread's wake-up, tens of microseconds on a virtual machine, before
// the handler even starts. The new leader's wake-up happens while the handler runs. A leader
// steps down only when another thread is waiting to take over, so the loop never stands still
// (a slow or silent client, a deadline, the connection cap are always seen to) and at most
// `workers` handlers run at once, as with a pool beside a loop thread. Requests found while no
// thread is free wait in a queue, which a thread empties before it waits again.
//
// A thread writes what of its reply the socket takes without waiting. What is left comes back to
// the loop through a queue and a wake-up eventfd; the loop puts the socket in the epoll set for
// writing and sends a chunk each time it can take more, under a queue of write deadlines that is
// in order for the same reason as the read deadlines'. So a client that never reads costs the
// reply's bytes until its deadline, never a thread.
//
// Stopping uses one eventfd that is written once and never read: it stays readable, so the
// leader sees it at once. Once stopping, no thread takes the lead again, and stop() itself lets
// go of what the loop held.
#include "platform/request_server.hpp"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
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
  pid_t peerPid = 0;  // as the kernel recorded it at connect time; 0 when it cannot tell
};

struct Job {
  UniqueFd socket;
  Request request;
  pid_t peerPid = 0;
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
// `once`. kMore: the rest waits for the socket to take more. The header and the body go in one
// call: sent apart, the header alone would wake the client, which would find the body missing
// and have to wait for it again.
Written writeSome(Reply& reply, bool once) {
  while (true) {
    std::string_view rest = reply.rest();
    if (rest.empty()) return Written::kAll;
    iovec parts[2] = {{const_cast<char*>(rest.data()), rest.size()}, {nullptr, 0}};
    if (reply.sent < reply.head.size()) parts[1] = {reply.body.data(), reply.body.size()};
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = parts[1].iov_len == 0 ? 1 : 2;
    ssize_t sent = ::sendmsg(reply.socket.get(), &message, MSG_NOSIGNAL | MSG_DONTWAIT);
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

// The process id of a Unix-socket peer running as this very user (0 when the kernel does not
// know it), or nothing for anyone else.
std::optional<pid_t> ownPeerProcess(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::geteuid()) {
    return std::nullopt;
  }
  return peer.pid;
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
  void runThread();
  // Leads until another thread is waiting to take the loop over once there are requests to
  // answer (they are queued in `jobs` then), or until the loop ends. Called and returns with
  // `lock` on jobsMutex held; does not hold it while leading.
  void leadUntilRelieved(std::unique_lock<std::mutex>& lock);
  // Leads the loop until it has complete requests, which it returns, or until the loop ends
  // (stopped, or its epoll set broken), when it returns none.
  std::vector<Job> lead();
  // One wait for events and what they ask. False once the loop has ended.
  bool servePass();
  void releaseLoopState();
  void acceptConnections();
  void pauseAccepting();
  // For each socket, the peer's process id when it runs as this user (0 where not known), or
  // nothing when it is someone else or cannot be identified.
  std::vector<std::optional<pid_t>> ownPeers(const std::vector<UniqueFd>& sockets) const;
  // Reads one chunk of the connection's request. kComplete: the request went to `ready`, socket
  // and all, and the connection is spent; kRejected: the caller drops it.
  RequestReader::Status readChunk(Connection& connection);
  void readFrom(uint64_t key);
  void dropConnection(uint64_t key);
  void takeReplies();
  void writeTo(uint64_t key);
  void dropReply(uint64_t key);
  void answer(Job job);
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
  UniqueFd wakeEvent;  // a thread left a reply for the loop
  std::vector<std::thread> threads;

  // Owned by the leading thread; the hand-over under jobsMutex passes them on.
  std::unordered_map<uint64_t, Connection> connections;
  std::deque<std::pair<Deadline, uint64_t>> readDeadlines;
  std::unordered_map<uint64_t, Reply> replies;
  std::deque<std::pair<Deadline, uint64_t>> writeDeadlines;
  uint64_t nextKey = kFirstConnectionKey;
  std::optional<Deadline> acceptPausedUntil;
  std::vector<char> readBuffer = std::vector<char>(65536);
  std::vector<Job> ready;  // complete requests of the pass under way

  // Shared between the threads, under jobsMutex.
  std::mutex jobsMutex;
  std::condition_variable changed;
  std::deque<Job> jobs;           // complete requests no thread was free to take
  std::deque<Reply> leftReplies;  // replies the threads could not write at once
  bool leading = false;           // a thread leads the loop
  bool loopEnded = false;         // no thread may lead any more
  int waiting = 0;                // threads waiting to lead or to take a job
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
    // One thread more than the handlers that may run at once: the one at the loop.
    for (int i = 0; i <= std::max(options.workers, 1); ++i) {
      threads.emplace_back([this] { runThread(); });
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
  std::deque<Job> unstarted;
  {
    std::unique_lock lock(jobsMutex);
    stopping = true;  // from now on no thread leads or takes a new job
    changed.notify_all();
    if (stopEvent) {
      uint64_t one = 1;
      while (::write(stopEvent.get(), &one, sizeof one) < 0 && errno == EINTR) {
      }
    }
    changed.wait(lock, [this] { return !leading; });
    unstarted.swap(jobs);
  }
  // Everyone not being answered is let go now, not once the running handlers are done: requests
  // no thread took, connections still being read, and clients still in the backlog.
  unstarted.clear();
  releaseLoopState();
  listener.reset();
  for (std::thread& thread : threads) thread.join();
  threads.clear();
  std::lock_guard lock(jobsMutex);
  leftReplies.clear();  // left by handlers that returned after the loop ended
}

void RequestServer::State::releaseLoopState() {
  connections.clear();
  readDeadlines.clear();
  openConnections -= replies.size();
  replies.clear();
  writeDeadlines.clear();
  ready.clear();
}

void RequestServer::State::runThread() {
  std::unique_lock lock(jobsMutex);
  while (!stopping) {
    if (!leading && !loopEnded) {
      leading = true;
      leadUntilRelieved(lock);
      leading = false;
      if (stopping || loopEnded || jobs.size() > 1) {
        changed.notify_all();
      } else {
        changed.notify_one();  // the thread that takes the loop over
      }
      if (stopping) return;
      // Having stepped down, this thread answers what it found; another one leads now.
    }
    if (!jobs.empty()) {
      Job job = std::move(jobs.front());
      jobs.pop_front();
      lock.unlock();
      answer(std::move(job));
      lock.lock();
      continue;
    }
    ++waiting;
    changed.wait(lock, [this] { return stopping || (!leading && !loopEnded) || !jobs.empty(); });
    --waiting;
  }
}

void RequestServer::State::leadUntilRelieved(std::unique_lock<std::mutex>& lock) {
  while (true) {
    lock.unlock();
    std::vector<Job> found = lead();
    lock.lock();
    if (found.empty()) {
      loopEnded = true;  // stopped, or the epoll set broke: nobody leads again
      return;
    }
    for (Job& job : found) jobs.push_back(std::move(job));
    // The loop is handed over only to a thread that is there to take it; else this one keeps
    // leading, and the requests wait for a thread to come free.
    if (stopping || waiting > 0) return;
  }
}

std::vector<Job> RequestServer::State::lead() {
  while (ready.empty()) {
    if (!servePass()) return {};
  }
  return std::exchange(ready, {});
}

bool RequestServer::State::servePass() {
  std::array<epoll_event, 256> events;
  {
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
    if (count < 0 && errno == EINTR) return true;
    if (count < 0) return false;  // the set itself is broken; nothing more can be served
    for (int i = 0; i < count; ++i) {
      if (events[i].data.u64 == kStopKey) return false;
    }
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
  return true;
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
  std::vector<std::optional<pid_t>> peers = ownPeers(accepted);
  for (size_t i = 0; i < accepted.size(); ++i) {
    if (!peers[i]) {
      accepted[i].reset();  // someone else's client: no answer at all
      --openConnections;
      continue;
    }
    Connection connection{std::move(accepted[i]), RequestReader(framing, maxRequestSize),
                          *peers[i]};
    RequestReader::Status status = readChunk(connection);
    if (status == RequestReader::Status::kComplete) continue;  // no need to wait for it
    if (status == RequestReader::Status::kRejected) {
      --openConnections;
      continue;
    }
    uint64_t key = nextKey++;
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = key;
    if (::epoll_ctl(epoll.get(), EPOLL_CTL_ADD, connection.socket.get(), &event) != 0) {
      --openConnections;
      continue;
    }
    connections.emplace(key, std::move(connection));
    readDeadlines.emplace_back(Deadline::after(options.readTimeout), key);
  }
}

std::vector<std::optional<pid_t>> RequestServer::State::ownPeers(
    const std::vector<UniqueFd>& sockets) const {
  std::vector<std::optional<pid_t>> peers(sockets.size());
  if (family == AF_UNIX) {
    for (size_t i = 0; i < sockets.size(); ++i) peers[i] = ownPeerProcess(sockets[i].get());
  } else if (family == AF_INET && !sockets.empty()) {
    std::vector<int> fds;
    for (const UniqueFd& socket : sockets) fds.push_back(socket.get());
    std::vector<std::optional<uid_t>> uids = tcpPeerUids(fds);
    for (size_t i = 0; i < sockets.size(); ++i) {
      if (uids[i] && *uids[i] == ::geteuid()) peers[i] = 0;
    }
  }
  return peers;
}

RequestReader::Status RequestServer::State::readChunk(Connection& connection) {
  RequestReader::Status status = RequestReader::Status::kRejected;
  ssize_t got = ::recv(connection.socket.get(), readBuffer.data(), readBuffer.size(), 0);
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
    return RequestReader::Status::kNeedMore;
  }
  try {
    if (got > 0) {
      status = connection.reader.feed(std::string_view(readBuffer.data(), got));
    } else if (got == 0) {
      status = connection.reader.finish();
    }
  } catch (const std::bad_alloc&) {
    // No room for this request; the others may still fit.
  }
  if (status == RequestReader::Status::kComplete) {
    ready.push_back(
        Job{std::move(connection.socket), connection.reader.take(), connection.peerPid});
  }
  return status;
}

void RequestServer::State::readFrom(uint64_t key) {
  auto found = connections.find(key);
  if (found == connections.end()) return;
  int fd = found->second.socket.get();
  RequestReader::Status status = readChunk(found->second);
  if (status == RequestReader::Status::kNeedMore) return;
  ::epoll_ctl(epoll.get(), EPOLL_CTL_DEL, fd, nullptr);
  if (status == RequestReader::Status::kComplete) {
    connections.erase(found);  // the job counts against the cap now
  } else {
    dropConnection(key);
  }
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

void RequestServer::State::answer(Job job) {
  if (std::optional<Reply> reply = serve(std::move(job))) {
    finish(std::move(*reply));
  } else {
    --openConnections;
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
      std::optional<std::string> reply = portHandler(std::move(job.request.data), job.peerPid);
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

// The file server's rate limit and connection guard.
#include "app/fileserver/request_limits.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <algorithm>

#include "app/fileserver/connection_pool.hpp"

namespace vantle::app::fileserver {
namespace {

constexpr auto kNoDeadline = std::chrono::steady_clock::time_point::max();

// The address of the connection's other end, without its port ("" when it cannot be told).
std::string peerAddress(int fd) {
  sockaddr_storage address{};
  socklen_t size = sizeof address;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) return "";
  char text[INET6_ADDRSTRLEN] = {};
  const void* bytes =
      address.ss_family == AF_INET6
          ? static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(&address)->sin6_addr)
          : static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(&address)->sin_addr);
  if (!::inet_ntop(address.ss_family, bytes, text, sizeof text)) return "";
  return text;
}

// What the connection's SSL carries, so that its end can be told to the guard: the free
// function of the ex_data index runs when httplib frees the SSL, before it closes the socket.
struct Tracked {
  ConnectionGuard* guard;
  int fd;
};

void freeTracked(void*, void* data, CRYPTO_EX_DATA*, int, long, void*) {
  auto* tracked = static_cast<Tracked*>(data);
  if (!tracked) return;
  tracked->guard->closed(tracked->fd);
  delete tracked;
}

int trackedIndex() {
  static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, freeTracked);
  return index;
}

// Counts what the connection's socket gives its SSL, after each read.
long countRead(BIO* bio, int operation, const char*, size_t, int, long, int result,
               size_t* processed) {
  if (operation == (BIO_CB_READ | BIO_CB_RETURN) && result > 0 && processed) {
    auto* tracked = reinterpret_cast<Tracked*>(BIO_get_callback_arg(bio));
    if (tracked) tracked->guard->received(tracked->fd, *processed);
  }
  return result;
}

void onInfo(const SSL* ssl, int where, int) {
  if ((where & SSL_CB_HANDSHAKE_START) == 0) return;
  SSL* connection = const_cast<SSL*>(ssl);  // the callback is handed the connection's own SSL
  // A TLS 1.3 connection may start handshakes again (key updates): only the first counts.
  if (SSL_get_ex_data(connection, trackedIndex()) != nullptr) return;
  auto* guard = static_cast<ConnectionGuard*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(connection)));
  if (!guard) return;
  guard->opened(connection);
  auto* tracked = static_cast<Tracked*>(SSL_get_ex_data(connection, trackedIndex()));
  BIO* socket = SSL_get_rbio(connection);
  // The socket's BIO is read only while the SSL lives, and the Tracked lives as long.
  if (tracked && socket) {
    BIO_set_callback_arg(socket, reinterpret_cast<char*>(tracked));
    BIO_set_callback_ex(socket, countRead);
  }
}

}  // namespace

bool RateLimit::take(const std::string& computer, Clock::time_point now) {
  std::lock_guard hold(lock_);
  auto [bucket, added] = buckets_.try_emplace(computer, Bucket{burst_, now});
  Bucket& b = bucket->second;
  double seconds = std::chrono::duration<double>(now - b.filled).count();
  if (seconds > 0) {
    b.tokens = std::min(burst_, b.tokens + seconds * perSecond_);
    b.filled = now;
  }
  if (b.tokens < 1) return false;
  b.tokens -= 1;
  return true;
}

ConnectionGuard::ConnectionGuard(size_t maxConnections, size_t perAddress, double headerSeconds,
                                 size_t requestBytes)
    : maxConnections_(maxConnections),
      perAddress_(perAddress),
      headerTime_(headerSeconds),
      requestBytes_(requestBytes) {
  watcher_ = std::thread([this] { cutOffLate(); });
}

ConnectionGuard::~ConnectionGuard() {
  {
    std::lock_guard hold(lock_);
    stopping_ = true;
  }
  wake_.notify_all();
  watcher_.join();
}

void ConnectionGuard::watch(SSL_CTX* context) {
  trackedIndex();
  SSL_CTX_set_app_data(context, this);
  SSL_CTX_set_info_callback(context, onInfo);
}

void ConnectionGuard::opened(SSL* ssl) {
  int fd = SSL_get_fd(ssl);
  if (fd < 0) return;
  std::string address = peerAddress(fd);
  std::lock_guard hold(lock_);
  const auto fromThere = std::count_if(open_.begin(), open_.end(), [&](const auto& entry) {
    return entry.second.address == address;
  });
  if (shutting_ || ConnectionPool::refusingHere() || open_.size() >= maxConnections_ ||
      static_cast<size_t>(fromThere) >= perAddress_) {
    // Not tracked: the handshake fails on the shut socket and httplib closes it.
    ::shutdown(fd, SHUT_RDWR);
    return;
  }
  if (SSL_set_ex_data(ssl, trackedIndex(), new Tracked{this, fd}) != 1) return;
  auto deadline = std::chrono::steady_clock::now() +
                  std::chrono::duration_cast<std::chrono::steady_clock::duration>(headerTime_);
  open_[fd] = Connection{std::move(address), deadline};
  wake_.notify_all();
}

void ConnectionGuard::closed(int fd) {
  std::lock_guard hold(lock_);
  open_.erase(fd);
}

void ConnectionGuard::received(int fd, size_t bytes) {
  std::lock_guard hold(lock_);
  auto found = open_.find(fd);
  if (found == open_.end() || found->second.deadline == kNoDeadline) return;
  found->second.received += bytes;
  if (found->second.received > requestBytes_) {
    ::shutdown(fd, SHUT_RDWR);
    found->second.deadline = kNoDeadline;
  }
}

void ConnectionGuard::requestStarted(const SSL* ssl, std::optional<double> answerSeconds) {
  if (!ssl) return;
  std::lock_guard hold(lock_);
  auto found = open_.find(SSL_get_fd(ssl));
  if (found == open_.end()) return;
  found->second.deadline = kNoDeadline;
  if (answerSeconds) {
    found->second.deadline = std::chrono::steady_clock::now() +
                             std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                 std::chrono::duration<double>(*answerSeconds));
    wake_.notify_all();
  }
}

void ConnectionGuard::answered(const SSL* ssl) {
  if (!ssl) return;
  std::lock_guard hold(lock_);
  auto found = open_.find(SSL_get_fd(ssl));
  if (found == open_.end()) return;
  found->second.received = 0;
  found->second.deadline =
      std::chrono::steady_clock::now() +
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(headerTime_);
  wake_.notify_all();
}

void ConnectionGuard::shutAll() {
  std::lock_guard hold(lock_);
  shutting_ = true;
  for (auto& [fd, connection] : open_) {
    ::shutdown(fd, SHUT_RDWR);
    connection.deadline = kNoDeadline;
  }
}

size_t ConnectionGuard::openConnections() const {
  std::lock_guard hold(lock_);
  return open_.size();
}

void ConnectionGuard::cutOffLate() {
  std::unique_lock hold(lock_);
  while (!stopping_) {
    auto next = kNoDeadline;
    auto now = std::chrono::steady_clock::now();
    for (auto& [fd, connection] : open_) {
      auto& deadline = connection.deadline;
      if (deadline <= now) {
        // The descriptor is still the connection's: it is closed only after the SSL is freed,
        // which takes this lock to forget it first.
        ::shutdown(fd, SHUT_RDWR);
        deadline = kNoDeadline;
      } else {
        next = std::min(next, deadline);
      }
    }
    if (next == kNoDeadline) {
      wake_.wait(hold);
    } else {
      wake_.wait_until(hold, next);
    }
  }
}

}  // namespace vantle::app::fileserver

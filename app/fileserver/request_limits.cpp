// The file server's rate limit and connection guard.
#include "app/fileserver/request_limits.hpp"

#include <openssl/ssl.h>
#include <sys/socket.h>

#include <algorithm>

namespace vantle::app::fileserver {
namespace {

constexpr auto kNoDeadline = std::chrono::steady_clock::time_point::max();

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

void onInfo(const SSL* ssl, int where, int) {
  if ((where & SSL_CB_HANDSHAKE_START) == 0) return;
  SSL* connection = const_cast<SSL*>(ssl);  // the callback is handed the connection's own SSL
  // A TLS 1.3 connection may start handshakes again (key updates): only the first counts.
  if (SSL_get_ex_data(connection, trackedIndex()) != nullptr) return;
  auto* guard = static_cast<ConnectionGuard*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(connection)));
  if (guard) guard->opened(connection);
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

ConnectionGuard::ConnectionGuard(size_t maxConnections, double headerSeconds)
    : maxConnections_(maxConnections), headerTime_(headerSeconds) {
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
  std::lock_guard hold(lock_);
  if (open_.size() >= maxConnections_) {
    // Not tracked: the handshake fails on the shut socket and httplib closes it.
    ::shutdown(fd, SHUT_RDWR);
    return;
  }
  if (SSL_set_ex_data(ssl, trackedIndex(), new Tracked{this, fd}) != 1) return;
  auto deadline = std::chrono::steady_clock::now() +
                  std::chrono::duration_cast<std::chrono::steady_clock::duration>(headerTime_);
  open_[fd] = deadline;
  wake_.notify_all();
}

void ConnectionGuard::closed(int fd) {
  std::lock_guard hold(lock_);
  open_.erase(fd);
}

void ConnectionGuard::requestStarted(const SSL* ssl) {
  if (!ssl) return;
  std::lock_guard hold(lock_);
  auto found = open_.find(SSL_get_fd(ssl));
  if (found != open_.end()) found->second = kNoDeadline;
}

void ConnectionGuard::answered(const SSL* ssl) {
  if (!ssl) return;
  std::lock_guard hold(lock_);
  auto found = open_.find(SSL_get_fd(ssl));
  if (found == open_.end()) return;
  found->second = std::chrono::steady_clock::now() +
                  std::chrono::duration_cast<std::chrono::steady_clock::duration>(headerTime_);
  wake_.notify_all();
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
    for (auto& [fd, deadline] : open_) {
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

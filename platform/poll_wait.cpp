// Waiting for one descriptor to become ready, until a deadline.
#include "platform/poll_wait.hpp"

#include <poll.h>

#include <cerrno>

namespace vantle::platform {

bool waitFor(int fd, short events, const Deadline& deadline) {
  while (true) {
    pollfd entry{fd, events, 0};
    int ready = ::poll(&entry, 1, deadline.pollMilliseconds());
    if (ready > 0) return true;
    if (ready == 0) return false;
    if (errno != EINTR) return true;
  }
}

}  // namespace vantle::platform

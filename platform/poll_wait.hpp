// Waiting for one descriptor to become ready, until a deadline.
#pragma once

#include "platform/deadline.hpp"

namespace vantle::platform {

// True once `fd` is ready for `events` (POLLIN, POLLOUT) or poll() fails for another reason than
// an interruption (the call that follows then reports the error); false when the deadline passed.
bool waitFor(int fd, short events, const Deadline& deadline);

}  // namespace vantle::platform

// Raising the soft limit of open files.
#include "platform/descriptor_limit.hpp"

#include <sys/resource.h>

#include <limits>

namespace vantle::platform {

size_t raiseOpenFileLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  if (limit.rlim_cur != limit.rlim_max) {
    // Changed in a copy, so a refused setrlimit leaves the old value to return: with soft 1024 and
    // hard 4096, success gives 4096 and refusal 1024.
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  if (limit.rlim_cur == RLIM_INFINITY) return std::numeric_limits<size_t>::max();
  return static_cast<size_t>(limit.rlim_cur);
}

}  // namespace vantle::platform

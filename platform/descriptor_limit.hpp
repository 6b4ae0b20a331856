// How many files the process may hold open. Services started by systemd get a soft limit of 1024
// by default, far below the hard limit, which an app holding a connection per client, a watch
// and a walk's folders can reach; the soft limit is raised as far as it may go.
#pragma once

#include <cstddef>

namespace vantle::platform {

// Raises the soft RLIMIT_NOFILE to the hard one and returns the soft limit then in force (the
// old one when it may not be raised; the largest size_t when there is none).
size_t raiseOpenFileLimit();

}  // namespace vantle::platform

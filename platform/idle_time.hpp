// How long the user has not touched keyboard or mouse: logind's idle hint for the user's
// session, read over the system bus.
#pragma once

#include <cstdint>

namespace vantle::platform {

// Seconds since the session went idle; 0 without a system bus, without a session, or while the
// session is not idle.
double idleSeconds();

// The same from logind's two values: whether the session is idle, and since when (microseconds
// since 1970, as logind keeps it), at the wall-clock time `now` in seconds since 1970.
double idleSecondsFrom(bool idleHint, uint64_t idleSinceMicros, double now);

}  // namespace vantle::platform

// The wall clock and a plain sleep, for commands that tell the app points in time and pace their
// requests.
#pragma once

namespace vantle::platform {

// Seconds since 1970-01-01 00:00 UTC, with the fraction kept.
double wallClockSeconds();

// Blocks the calling thread for `seconds`. Zero, negative and NaN return at once; an infinite or
// enormous value blocks for as long as the process lives.
void sleepSeconds(double seconds);

}  // namespace vantle::platform

// How a command that asks the app again and again paces itself.
//
// In real use it waits a second between requests and reads the wall clock. Tests hand in a clock
// of their own and a sleep that only moves that clock on, so a loop that would take a minute runs
// in milliseconds and prints the same seconds every time.
#pragma once

#include <functional>

#include "platform/clock.hpp"

namespace vantle::commands {

struct PollPacing {
  double interval = 1;                                       // seconds between requests
  std::function<double()> now = platform::wallClockSeconds;  // seconds since 1970
  std::function<void(double)> sleep = platform::sleepSeconds;
};

}  // namespace vantle::commands

// The wall clock and a plain sleep.
#include "platform/clock.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

namespace vantle::platform {

double wallClockSeconds() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

void sleepSeconds(double seconds) {
  // Slept a day at a time: a duration beyond what the clock's ticks can count would overflow
  // the conversion, and "wait 1e300 seconds" should simply mean "wait".
  constexpr double kLongestStep = 24 * 3600;
  while (seconds > 0) {
    double step = std::min(seconds, kLongestStep);
    std::this_thread::sleep_for(std::chrono::duration<double>(step));
    seconds -= step;  // an infinite wait stays infinite
  }
}

}  // namespace vantle::platform

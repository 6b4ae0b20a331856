// A point in time that a blocking call must not wait past, on the monotonic clock.
#include "platform/deadline.hpp"

#include <climits>
#include <cmath>

namespace vantle::platform {

Deadline Deadline::after(double seconds) {
  constexpr double kLongest = 100.0 * 365 * 24 * 3600;
  if (!(seconds > 0)) seconds = 0;  // also NaN
  if (seconds > kLongest) seconds = kLongest;
  auto span = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  return Deadline(Clock::now() + span);
}

int Deadline::pollMilliseconds() const {
  auto left = when_ - Clock::now();
  if (left <= Clock::duration::zero()) return 0;
  double ms = std::ceil(std::chrono::duration<double, std::milli>(left).count());
  return ms >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(ms);
}

}  // namespace vantle::platform

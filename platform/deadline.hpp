// A point in time that a blocking call must not wait past, on the monotonic clock.
#pragma once

#include <chrono>

namespace vantle::platform {

class Deadline {
 public:
  using Clock = std::chrono::steady_clock;

  // `seconds` from now. Negative or NaN counts as already passed; very large values are capped
  // at about a century so the arithmetic cannot overflow.
  static Deadline after(double seconds);

  bool passed() const { return Clock::now() >= when_; }

  // Milliseconds left, rounded up, as poll() takes them: 0 once passed, never more than INT_MAX.
  int pollMilliseconds() const;

 private:
  explicit Deadline(Clock::time_point when) : when_(when) {}
  Clock::time_point when_;
};

}  // namespace vantle::platform

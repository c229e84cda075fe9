#pragma once
// Time seam: every pause and every elapsed-time measurement of the engine and the driver goes
// through it, so tests run on virtual time.
#include <chrono>
#include <functional>

namespace korvane::platform {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::steady_clock::time_point now() = 0;
  virtual std::chrono::system_clock::time_point wall_now() = 0;
  virtual void sleep_for(std::chrono::nanoseconds duration) = 0;
};

// Sleeps `duration` a quarter second at a time, asking `must_end` before each piece, so that no
// pause holds up a stop for long. False when `must_end` cut the sleep short.
bool sleep_unless(Clock& clock, std::chrono::nanoseconds duration,
                  const std::function<bool()>& must_end);

}  // namespace korvane::platform

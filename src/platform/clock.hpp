#pragma once
// Time seam: every pause and every elapsed-time measurement of the engine and the driver goes
// through it, so tests run on virtual time.
#include <chrono>

namespace korvane::platform {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::steady_clock::time_point now() = 0;
  virtual std::chrono::system_clock::time_point wall_now() = 0;
  virtual void sleep_for(std::chrono::nanoseconds duration) = 0;
};

}  // namespace korvane::platform

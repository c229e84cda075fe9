#pragma once
#include "platform/clock.hpp"

namespace korvane::platform {

class SystemClock final : public Clock {
 public:
  std::chrono::steady_clock::time_point now() override;
  std::chrono::system_clock::time_point wall_now() override;
  void sleep_for(std::chrono::nanoseconds duration) override;
};

}  // namespace korvane::platform

#include "platform/clock.hpp"

#include <algorithm>

namespace korvane::platform {

bool sleep_unless(Clock& clock, std::chrono::nanoseconds duration,
                  const std::function<bool()>& must_end) {
  constexpr std::chrono::nanoseconds kPiece = std::chrono::milliseconds{250};
  const auto deadline = clock.now() + duration;
  for (;;) {
    const auto left = deadline - clock.now();
    if (left <= std::chrono::nanoseconds{0}) return true;
    if (must_end()) return false;
    clock.sleep_for(std::min<std::chrono::nanoseconds>(left, kPiece));
  }
}

}  // namespace korvane::platform

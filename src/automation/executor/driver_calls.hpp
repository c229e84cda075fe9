#pragma once
// Small helpers the engine's files share for talking to the driver (not part of the public API).
#include <chrono>
#include <string>

#include "automation/macos_driver/macos_driver.hpp"

namespace korvane::executor::detail {

// Whether the run must end now: the user asked it to stop, the target has quit, or the
// pasteboard refused a write.
inline bool run_must_end(driver::MacOSDriver& driver) {
  return driver.stop_requested() || driver.target_quit() || driver.pasteboard_refused();
}

// Every pause goes through the platform clock so tests run on virtual time. A pause ends early
// when the run must end, so that no pause holds up a stop or the news of a target that quit.
inline void pause(driver::MacOSDriver& driver, std::chrono::milliseconds duration) {
  platform::sleep_unless(driver.platform().clock, duration,
                         [&driver] { return run_must_end(driver); });
}

}  // namespace korvane::executor::detail

#pragma once
// Small helpers the engine's files share for talking to the driver (not part of the public API).
#include <chrono>
#include <string>

#include "automation/macos_driver/macos_driver.hpp"

namespace korvane::executor::detail {

// One heading read; a failed read is the empty heading, which matches nothing.
inline std::string read_heading(driver::MacOSDriver& driver) {
  auto heading = driver.get_screen_heading();
  return heading ? std::move(*heading) : std::string();
}

// Every pause goes through the platform clock so tests run on virtual time.
inline void pause(driver::MacOSDriver& driver, std::chrono::milliseconds duration) {
  driver.platform().clock.sleep_for(duration);
}

}  // namespace korvane::executor::detail

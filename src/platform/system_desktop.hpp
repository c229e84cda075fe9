#pragma once
// The desktop the application runs on: the platform's real services, created once at start-up.
// On macOS these are the system's own; on Linux the simulated desktop's process deployment.
#include <memory>

#include "platform/platform.hpp"

namespace korvane::platform {

class SystemDesktop {
 public:
  virtual ~SystemDesktop() = default;
  virtual Platform& platform() = 0;
};

std::unique_ptr<SystemDesktop> make_system_desktop();

}  // namespace korvane::platform

#pragma once
// The services production code receives by reference, created once at start-up.
#include "platform/accessibility.hpp"
#include "platform/clock.hpp"
#include "platform/mouse_events.hpp"
#include "platform/own_window.hpp"
#include "platform/pasteboard.hpp"
#include "platform/paths.hpp"
#include "platform/processes.hpp"

namespace korvane::platform {

struct Platform {
  Accessibility& accessibility;
  MouseEvents& mouse;
  Processes& processes;
  Clock& clock;
  Paths& paths;
  OwnWindow& own_window;
  Pasteboard& pasteboard;
};

}  // namespace korvane::platform

#pragma once
// The synthesised-mouse seam over CoreGraphics events. Sources and events are CoreFoundation
// objects held by the seam's shared handles, which release them when the last copy goes.
#include "platform/mouse_events.hpp"

namespace korvane::macos {

class MacMouseEvents final : public platform::MouseEvents {
 public:
  std::optional<Source> create_source(platform::EventSourceState state) override;
  std::optional<Event> create_mouse_event(const Source& source, platform::MouseEventType type,
                                          platform::Point point,
                                          platform::MouseButton button) override;
  void post(platform::EventTap tap, const Event& event) override;
};

}  // namespace korvane::macos

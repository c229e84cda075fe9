#pragma once
// The synthesised-mouse seam, after CGEventSourceCreate / CGEventCreateMouseEvent / CGEventPost.
#include <memory>
#include <optional>

#include "platform/ax_types.hpp"

namespace korvane::platform {

enum class EventSourceState : int { Private = -1, CombinedSession = 0, HIDSystem = 1 };
enum class MouseEventType : int { LeftMouseDown = 1, LeftMouseUp = 2 };
enum class MouseButton : int { Left = 0 };
enum class EventTap : int { HID = 0, Session = 1 };

class MouseEvents {
 public:
  // Opaque handles; the back end decides what they hold. Destruction releases them.
  struct Source {
    std::shared_ptr<void> native;
  };
  struct Event {
    std::shared_ptr<void> native;
    MouseEventType type = MouseEventType::LeftMouseDown;
    Point point;
    MouseButton button = MouseButton::Left;
  };

  virtual ~MouseEvents() = default;
  virtual std::optional<Source> create_source(EventSourceState state) = 0;
  virtual std::optional<Event> create_mouse_event(const Source& source, MouseEventType type,
                                                  Point point, MouseButton button) = 0;
  // Posting reports nothing, as on the real system.
  virtual void post(EventTap tap, const Event& event) = 0;
};

}  // namespace korvane::platform

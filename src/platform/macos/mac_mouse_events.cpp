#include "platform/macos/mac_mouse_events.hpp"

#include "platform/macos/frameworks.hpp"

namespace korvane::macos {
namespace {

std::shared_ptr<void> hold(void* ref) {
  return std::shared_ptr<void>(ref, [](void* r) { CFRelease(r); });
}

CGEventSourceStateID state_id(platform::EventSourceState state) {
  switch (state) {
    case platform::EventSourceState::Private: return kCGEventSourceStatePrivate;
    case platform::EventSourceState::CombinedSession: return kCGEventSourceStateCombinedSessionState;
    case platform::EventSourceState::HIDSystem: break;
  }
  return kCGEventSourceStateHIDSystemState;
}

CGEventType event_type(platform::MouseEventType type) {
  return type == platform::MouseEventType::LeftMouseDown ? kCGEventLeftMouseDown
                                                         : kCGEventLeftMouseUp;
}

CGEventTapLocation tap_location(platform::EventTap tap) {
  return tap == platform::EventTap::Session ? kCGSessionEventTap : kCGHIDEventTap;
}

}  // namespace

std::optional<platform::MouseEvents::Source> MacMouseEvents::create_source(
    platform::EventSourceState state) {
  CGEventSourceRef source = CGEventSourceCreate(state_id(state));
  if (!source) return std::nullopt;
  return Source{hold(source)};
}

std::optional<platform::MouseEvents::Event> MacMouseEvents::create_mouse_event(
    const Source& source, platform::MouseEventType type, platform::Point point,
    platform::MouseButton) {
  // The seam knows only the left button.
  CGEventRef event =
      CGEventCreateMouseEvent(static_cast<CGEventSourceRef>(source.native.get()), event_type(type),
                              CGPoint{point.x, point.y}, kCGMouseButtonLeft);
  if (!event) return std::nullopt;
  Event made;
  made.native = hold(event);
  made.type = type;
  made.point = point;
  made.button = platform::MouseButton::Left;
  return made;
}

void MacMouseEvents::post(platform::EventTap tap, const Event& event) {
  // An event made by another back end carries nothing to post here.
  if (!event.native) return;
  CGEventPost(tap_location(tap), static_cast<CGEventRef>(event.native.get()));
}

}  // namespace korvane::macos

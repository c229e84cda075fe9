// Synthesised mouse events: posted downs and ups reach the World's frontmost application, as on
// the real system, where a click lands on whatever is in front.
#include "sim/macos_frameworks/objects.hpp"
#include "sim/macos_frameworks/state.hpp"

using namespace korvane::sim::frameworks;

extern "C" {

CGEventSourceRef CGEventSourceCreate(CGEventSourceStateID stateID) {
  if (event_faults().no_source) return nullptr;
  return make<__CGEventSource>(stateID);
}

CGEventRef CGEventCreateMouseEvent(CGEventSourceRef source, CGEventType mouseType,
                                   CGPoint mouseCursorPosition, CGMouseButton mouseButton) {
  if (source && !as<__CGEventSource>(source, "CGEventCreateMouseEvent")) return nullptr;
  const EventFaults faults = event_faults();
  if (mouseType == kCGEventLeftMouseDown && faults.no_mouse_down) return nullptr;
  if (mouseType == kCGEventLeftMouseUp && faults.no_mouse_up) return nullptr;
  return make<__CGEvent>(mouseType, mouseCursorPosition, mouseButton);
}

void CGEventPost(CGEventTapLocation, CGEventRef event) {
  if (!event) return;
  const auto* e = as<__CGEvent>(event, "CGEventPost");
  korvane::sim::World* world = bound_world();
  if (!e || !world || e->button != kCGMouseButtonLeft) return;
  const korvane::platform::Point point{e->point.x, e->point.y};
  if (e->type == kCGEventLeftMouseDown) world->mouse_down(point);
  if (e->type == kCGEventLeftMouseUp) world->mouse_up(point);
}

}  // extern "C"

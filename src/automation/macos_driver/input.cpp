// The smallest acts on the target: press, focus, synthesised click, paste through the pasteboard.
#include <chrono>

#include <fmt/format.h>

#include "automation/common/value_rules.hpp"
#include "automation/macos_driver/macos_driver.hpp"
#include "support/logging.hpp"

namespace korvane::driver {

using platform::AXError;
using platform::EventSourceState;
using platform::EventTap;
using platform::MouseButton;
using platform::MouseEventType;

std::string press_failure(platform::AXError error) {
  return fmt::format("AXPress failed: error {}", platform::code(error));
}

DriverResult<Pressed> MacOSDriver::press(const platform::ElementRef& element) {
  const AXError error = platform_.accessibility.perform_action(element, "AXPress");
  if (error == AXError::Success) return Pressed::Done;
  if (error != AXError::CannotComplete) return fail(press_failure(error));
  // A press is never made twice: it may have been done, inside a modal loop or by a busy
  // target that gets to it later. Once the target answers again its effect can be looked for;
  // a target that does not answer leaves the press unknown, which the failure's cause says.
  if (auto answered = await_answer(); !answered) return fail(answered.error());
  return Pressed::MaybeDone;
}

DriverResult<> MacOSDriver::ax_press(const platform::ElementRef& element) {
  auto pressed = press(element);
  if (!pressed) return fail(pressed.error());
  if (*pressed == Pressed::MaybeDone) return fail(press_failure(AXError::CannotComplete));
  return {};
}

DriverResult<> MacOSDriver::ax_set_focused(const platform::ElementRef& element) {
  const AXError error = platform_.accessibility.set_bool_attribute(element, "AXFocused", true);
  if (error == AXError::Success) return {};
  if (error == AXError::CannotComplete) {
    // Not set again: a busy target still sets it when it gets to the request. Whether it did
    // shows once the target answers.
    auto focused = read(element, "AXFocused");
    if (!focused) return fail(focused.error());
    const auto* on = std::get_if<bool>(&focused->value);
    if (focused->error == AXError::Success && on && *on) return {};
  }
  return fail(fmt::format("Cannot set focused: error {}", platform::code(error)));
}

namespace {

// A resizable window takes mouse-downs a few points outside its frame (its resize edge), and its
// frame is known in whole points: clicks keep this far from it.
constexpr double kOwnWindowMargin = 6;

}  // namespace

std::optional<platform::Rect> own_window_area(platform::OwnWindow& window) {
  auto frame = window.frame();
  if (!frame) return std::nullopt;
  return platform::Rect{{frame->origin.x - kOwnWindowMargin, frame->origin.y - kOwnWindowMargin},
                        {frame->size.width + 2 * kOwnWindowMargin,
                         frame->size.height + 2 * kOwnWindowMargin}};
}

std::optional<platform::Point> uncovered_point(const platform::Rect& element,
                                               const platform::Rect& cover) {
  const double left = element.origin.x, top = element.origin.y;
  const double right = left + element.size.width, bottom = top + element.size.height;
  const double cover_left = cover.origin.x, cover_top = cover.origin.y;
  const double cover_right = cover_left + cover.size.width;
  const double cover_bottom = cover_top + cover.size.height;
  // The parts of the element beside, above and below the cover (they overlap at the corners).
  const platform::Rect parts[] = {
      {{left, top}, {std::min(right, cover_left) - left, bottom - top}},
      {{std::max(left, cover_right), top}, {right - std::max(left, cover_right), bottom - top}},
      {{left, top}, {right - left, std::min(bottom, cover_top) - top}},
      {{left, std::max(top, cover_bottom)}, {right - left, bottom - std::max(top, cover_bottom)}},
  };
  const platform::Rect* best = nullptr;
  for (const auto& part : parts) {
    if (part.size.width <= 0 || part.size.height <= 0) continue;
    if (!best || part.size.width * part.size.height > best->size.width * best->size.height)
      best = &part;
  }
  if (!best) return std::nullopt;
  return platform::Point{best->origin.x + best->size.width * 0.5,
                         best->origin.y + best->size.height * 0.5};
}

DriverResult<> MacOSDriver::cg_click(double x, double y) {
  auto& mouse = platform_.mouse;
  const platform::Point point{x, y};
  // A click goes to whatever lies under the point: once the target has quit, not to it.
  if (target_quit()) return fail(Unanswered::Gone);
  // Our window floats over every other: the click would land on it and make it the key window,
  // and the keystrokes that follow would come to us instead of the target.
  if (auto area = own_window_area(platform_.own_window); area && area->contains(point)) {
    return fail(fmt::format("Click at {}, {} refused: the Givora Korvane window lies there", x, y));
  }
  // The down and the up event each get a source of their own.
  auto down_source = mouse.create_source(EventSourceState::HIDSystem);
  if (!down_source) return fail("Failed to create CGEventSource");
  auto down = mouse.create_mouse_event(*down_source, MouseEventType::LeftMouseDown, point,
                                       MouseButton::Left);
  if (!down) return fail("Failed to create mouse down event");
  auto up_source = mouse.create_source(EventSourceState::HIDSystem);
  if (!up_source) return fail("Failed to create CGEventSource");
  auto up =
      mouse.create_mouse_event(*up_source, MouseEventType::LeftMouseUp, point, MouseButton::Left);
  if (!up) return fail("Failed to create mouse up event");
  mouse.post(EventTap::HID, *down);
  platform_.clock.sleep_for(std::chrono::milliseconds(30));
  mouse.post(EventTap::HID, *up);
  return {};
}

DriverResult<> MacOSDriver::click_element_centre(const Element& element) {
  const platform::Rect box{*element.position, *element.size};
  const platform::Point centre{box.origin.x + box.size.width * 0.5,
                               box.origin.y + box.size.height * 0.5};
  auto area = own_window_area(platform_.own_window);
  if (!area || !area->contains(centre)) return cg_click(centre.x, centre.y);
  if (element.ax_ref) {
    log::info(log::kDriver,
              "Pressing {} by accessibility: the Givora Korvane window covers its centre",
              render_text(element.title));
    return press_as_click(element);
  }
  if (auto point = uncovered_point(box, *area)) {
    log::info(log::kDriver, "Clicking {} at {}, {}: the Givora Korvane window covers its centre",
              render_text(element.title), point->x, point->y);
    return cg_click(point->x, point->y);
  }
  return fail(fmt::format(
      "Element {} lies under the Givora Korvane window and has no AX ref: move the window aside",
      render_text(element.title)));
}

DriverResult<> MacOSDriver::click_element_cg(const Element& element) {
  if (element.position && element.size) return click_element_centre(element);
  if (element.ax_ref) return press_as_click(element);
  return fail(fmt::format("No position or AX ref for element: {}", render_text(element.title)));
}

DriverResult<> MacOSDriver::press_as_click(const Element& element) {
  auto pressed = press(*element.ax_ref);
  if (!pressed) return fail(pressed.error());
  // The press stands in for a click, which tells nothing of its effect either. CannotComplete
  // may mean only that the action outlived the messaging timeout (a modal loop inside it), so it
  // is no failure here, and no reason for another press: callers that care look for the
  // effect, as they do after a click.
  if (*pressed == Pressed::MaybeDone) {
    log::info(log::kDriver, "Pressing {} answered {}; going on as after a click",
              render_text(element.title), platform::code(AXError::CannotComplete));
  }
  return {};
}

namespace {

// pbcopy takes its text encoding from the locale, and an application opened from Finder or with
// `open` has none: it would read Mac Roman. The tool always gets a UTF-8 locale, whatever this
// process was started with.
platform::RunOptions pasteboard_tool_options() {
  platform::RunOptions options;
  options.environment = {{"LC_ALL", "en_US.UTF-8"}};
  return options;
}

}  // namespace

DriverResult<> MacOSDriver::write_pasteboard(const std::string& text) {
  if (pasteboard_refused_) return fail(*pasteboard_refused_);
  if (pasteboard_hooks_.before) {
    if (auto allowed = pasteboard_hooks_.before(text); !allowed) {
      pasteboard_refused_ = allowed.error();
      return fail(allowed.error());
    }
  }
  platform::RunOptions options = pasteboard_tool_options();
  options.stdin_data = text;
  // Only a failure to start matters: whatever pbcopy reports goes to the log, and the paste
  // itself is attempted.
  auto copied = platform_.processes.run("pbcopy", {}, options);
  if (!copied) return fail(fmt::format("pbcopy failed: {}", copied.error()));
  log::child_output(log::kDriver, "pbcopy", copied->standard_output, copied->standard_error);
  if (pasteboard_hooks_.after) pasteboard_hooks_.after();
  return {};
}

DriverResult<> MacOSDriver::applescript_paste(const std::string& text) {
  if (target_quit()) return fail(Unanswered::Gone);
  if (auto copied = write_pasteboard(text); !copied) return copied;
  platform_.clock.sleep_for(std::chrono::milliseconds(30));
  return send_keystrokes(kPasteScript);
}

std::string prepare_type_value_mac(const guide::Action& action) {
  std::string text = common::sanitize_for_tt(action.value.value_or(""));
  if (common::is_date_field(action.field_label.value_or(""))) std::erase(text, '/');
  return text;
}

}  // namespace korvane::driver

#pragma once
// Small fluent builders for the target trees tests need.
//
//   auto target = sim::TargetBuilder()
//       .frontmost()
//       .banner("2025 TAXES")
//       .screen("Tell us about the charity")
//         .text_field("Name of charity")
//         .popup("State", sim::us_state_names())
//         .check_box("Items", false)
//         .radio("Yes", "answer").radio("No", "answer")
//         .button("Continue")                 // next screen in order
//       .screen("Your charities and donations")
//         .heading("Select all that apply.")  // a heading that never names a screen
//         .text_field("Deep").at_depth(21)     // below the capture's depth limit
//         .button("Done").no_geometry()        // only an accessibility press reaches it
//       .build();
//
// Element methods add to the screen last begun; modifiers change the element last added.
#include <cstdint>
#include <string>
#include <vector>

#include "sim/definitions.hpp"

namespace korvane::sim {

// Depth below the window (the window is depth 0) at which a screen's elements sit: window >
// web area > screen content > element.
inline constexpr int kContentDepth = 3;

class TargetBuilder {
 public:
  TargetBuilder() = default;

  // Target-wide settings.
  TargetBuilder& pid(std::int32_t pid);
  TargetBuilder& command_line(std::string command_line);
  TargetBuilder& window_title(std::string title);
  TargetBuilder& banner(std::string heading);
  TargetBuilder& frontmost(bool frontmost = true);
  TargetBuilder& transition(Duration delay, bool blank_while_loading = true);
  TargetBuilder& quit_after(Duration after);
  TargetBuilder& menus_in_window(bool in_window = true);
  TargetBuilder& start_at(std::string id_or_heading);
  TargetBuilder& web_engine(WebEngine engine, Duration tree_delay = std::chrono::milliseconds(300));

  // Screens. An empty heading makes a screen without any heading.
  TargetBuilder& screen(std::string heading, std::string id = {});
  // A screen whose heading holds "average trading price", with the field "Average trading price"
  // and a "Continue" button to the next screen.
  TargetBuilder& interstitial(std::string heading = "Enter the average trading price");
  // Modifiers of the current screen.
  TargetBuilder& auto_advance(Duration after, std::string to = {});  // a race
  // Busy for `length` from `after` after the screen appears (a recalculation, a save).
  TargetBuilder& busy_while_shown(Duration after, Duration length);
  TargetBuilder& quit_after_shown(Duration after);

  // Elements of the current screen.
  TargetBuilder& heading(std::string title);  // another "AXHeading"
  TargetBuilder& text(std::string title);     // "AXStaticText"
  TargetBuilder& text_field(std::string label, std::string value = {});
  TargetBuilder& popup(std::string label, std::vector<std::string> options,
                       std::string chosen = {});
  TargetBuilder& check_box(std::string label, bool checked = false);
  TargetBuilder& radio(std::string label, std::string group, bool chosen = false);
  // A button to `goes_to` (id or heading), or to the next screen when empty.
  TargetBuilder& button(std::string title, std::string goes_to = {});
  TargetBuilder& back_button(std::string title = "Back");
  TargetBuilder& inert_button(std::string title);
  TargetBuilder& link(std::string title);
  TargetBuilder& element(ElementDef element);

  // Modifiers of the element last added.
  TargetBuilder& description(std::string description);
  TargetBuilder& title(std::string title);
  TargetBuilder& value(Value value);  // a raw AXValue, e.g. a double, a bool or a string
  TargetBuilder& no_geometry();
  TargetBuilder& position_only();
  TargetBuilder& geometry(platform::Point position, platform::Size size);
  // Wraps the element in `levels` "AXGroup" containers.
  TargetBuilder& nested(int levels);
  // Wraps it so that it lies at `depth` below the window (window = 0; at least kContentDepth).
  TargetBuilder& at_depth(int depth);
  TargetBuilder& format(FieldFormat format);
  TargetBuilder& refuse_pastes(int count);
  TargetBuilder& ignore_presses(int count);
  TargetBuilder& press_error(platform::AXError error);
  TargetBuilder& focus_error(platform::AXError error);

  TargetDef build() const;

 private:
  ElementDef& last();
  ScreenDef& current();
  TargetDef def_;
  int last_wrap_levels_ = 0;  // groups wrapped around the element last added
};

// The 50 states and the District of Columbia, as a state pop-up lists them.
const std::vector<std::string>& us_state_names();

}  // namespace korvane::sim

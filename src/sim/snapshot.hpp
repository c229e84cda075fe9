#pragma once
// What a target application shows right now, read straight from the model for a person watching
// a run (korvane-sim-viewer). Taking a snapshot is not an accessibility request: it counts
// nothing, retains nothing and changes nothing, so a run reads the same with or without someone
// watching. World::screen_snapshot() takes one; the JSON form crosses the simulated desktop's
// socket.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace korvane::sim {

struct ShownElement {
  std::string role;   // "AXTextField", "AXPopUpButton", "AXCheckBox", "AXRadioButton", ...
  std::string title;  // the label
  std::string value;  // AXValue as text: a field's text, a pop-up's choice, "1"/"0" for boxes
  bool focused = false;
  // Titled groups the element sits in (untitled wrapper groups do not count).
  int depth = 0;
  // Pop-ups whose menu is open: the menu's items, in order.
  bool menu_open = false;
  std::vector<std::string> menu;

  bool operator==(const ShownElement&) const = default;
};

struct ScreenSnapshot {
  std::int32_t pid = 0;
  bool running = false;    // false: no such application, or it has quit
  bool frontmost = false;  // clicks and keystrokes reach it
  bool loading = false;    // between two screens: nothing shows
  std::string window_title;
  std::string banner;
  std::string heading;     // the screen's own heading ("" for none, while loading or after a quit)
  std::optional<std::size_t> screen_index;  // position among the target's screens
  std::size_t screen_count = 0;
  double now = 0;  // model seconds since the start
  // The screen's elements in order, its heading excluded.
  std::vector<ShownElement> elements;

  bool operator==(const ScreenSnapshot&) const = default;
};

std::string snapshot_json(const ScreenSnapshot& snapshot);
Result<ScreenSnapshot> read_snapshot_json(std::string_view text);

}  // namespace korvane::sim

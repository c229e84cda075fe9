#pragma once
// When the rehearsal plays its plan: the spells and the quit fall due at times counted from the
// program's start or from when a screen shows. Pure bookkeeping on the caller's clock, so that it
// is tested on a virtual one.
//
// A screen's spells are armed each time it shows and dropped when it is left before they begin
// (they belong to the screen, as a recalculation does). A quit on a screen is armed the first
// time that screen shows and kept when it is left: the application goes either way.
#include <chrono>
#include <cstddef>
#include <optional>
#include <vector>

#include "options.hpp"

namespace korvane::rehearsal {

using TimePoint = std::chrono::steady_clock::time_point;

enum class Happening { PageBusy, AppBusy, Quit };

struct Due {
  Happening what = Happening::Quit;
  Duration length{0};  // how long the page or the application is busy
  bool operator==(const Due&) const = default;
};

class Timeline {
 public:
  explicit Timeline(Plan plan) : plan_(std::move(plan)) {}

  void start(TimePoint now);
  void screen_shown(std::size_t screen, TimePoint now);
  void screen_left(std::size_t screen);

  // The earliest time something falls due, if anything is armed.
  std::optional<TimePoint> next() const;
  // What has fallen due by `now`, earliest first; each is handed out once.
  std::vector<Due> take_due(TimePoint now);

 private:
  struct Entry {
    TimePoint at;
    Due due;
    std::optional<std::size_t> screen;  // dropped when this screen is left
  };
  void arm(TimePoint at, Due due, std::optional<std::size_t> screen);

  Plan plan_;
  std::vector<Entry> entries_;
  bool quit_screen_armed_ = false;
};

}  // namespace korvane::rehearsal

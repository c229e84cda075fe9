#include "timeline.hpp"

#include <algorithm>

namespace korvane::rehearsal {

void Timeline::arm(TimePoint at, Due due, std::optional<std::size_t> screen) {
  entries_.push_back({at, due, screen});
  // Stable, so that two things due at once come in the order they were armed.
  std::stable_sort(entries_.begin(), entries_.end(),
                   [](const Entry& a, const Entry& b) { return a.at < b.at; });
}

void Timeline::start(TimePoint now) {
  for (const auto& s : plan_.page_busy_at) arm(now + s.after, {Happening::PageBusy, s.length}, {});
  for (const auto& s : plan_.app_busy_at) arm(now + s.after, {Happening::AppBusy, s.length}, {});
  if (plan_.quit_after) arm(now + *plan_.quit_after, {Happening::Quit, Duration{0}}, {});
}

void Timeline::screen_shown(std::size_t screen, TimePoint now) {
  for (const auto& s : plan_.page_busy)
    if (s.screen == screen) arm(now + s.spell.after, {Happening::PageBusy, s.spell.length}, screen);
  for (const auto& s : plan_.app_busy)
    if (s.screen == screen) arm(now + s.spell.after, {Happening::AppBusy, s.spell.length}, screen);
  if (plan_.quit_screen && plan_.quit_screen->screen == screen && !quit_screen_armed_) {
    quit_screen_armed_ = true;
    arm(now + plan_.quit_screen->after, {Happening::Quit, Duration{0}}, {});
  }
}

void Timeline::screen_left(std::size_t screen) {
  std::erase_if(entries_, [&](const Entry& e) { return e.screen == screen; });
}

std::optional<TimePoint> Timeline::next() const {
  if (entries_.empty()) return std::nullopt;
  return entries_.front().at;
}

std::vector<Due> Timeline::take_due(TimePoint now) {
  std::vector<Due> due;
  auto it = entries_.begin();
  for (; it != entries_.end() && it->at <= now; ++it) due.push_back(it->due);
  entries_.erase(entries_.begin(), it);
  return due;
}

}  // namespace korvane::rehearsal

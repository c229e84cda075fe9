/*
 * Turns a feed state into display text through two functions that keep no state between calls;
 * both check the feed's status first and read the snapshot only once it is known to exist.
 */
#include "screen_text.hpp"

#include <fmt/format.h>

namespace korvane::sim::viewer {

std::string window_title(const FeedState& state) {
  // Ended counts as showing, so the last snapshot's heading can stay in the title while the status
  // line reports the end.
  const bool showing = (state.status == FeedState::Status::Watching ||
                        state.status == FeedState::Status::Ended) &&
                       state.snapshot;
  if (!showing) return kWindowTitle;
  const ScreenSnapshot& s = *state.snapshot;
  if (!s.running) return fmt::format("{} \u2014 quit", kWindowTitle);
  if (s.loading) return fmt::format("{} \u2014 loading\u2026", kWindowTitle);
  if (s.heading.empty()) return kWindowTitle;
  return fmt::format("{} \u2014 {}", kWindowTitle, s.heading);
}

std::string status_line(const FeedState& state, const std::filesystem::path& desktop) {
  using Status = FeedState::Status;
  switch (state.status) {
    case Status::Waiting:
      if (state.pid) return fmt::format("Waiting for the simulated target {}\u2026", *state.pid);
      return fmt::format("Waiting for a simulated target in {}\u2026", desktop.string());
    case Status::Refused:
      return fmt::format("The target does not show its screen: {}", state.message);
    case Status::Ended:
      return "The simulated application has ended";
    case Status::Watching:
      break;
  }
  // Watching can come before the first snapshot; this return also guards the dereference below.
  if (!state.snapshot) return "Connected";
  const ScreenSnapshot& s = *state.snapshot;
  if (!s.running) return "The application has quit";
  std::string where;
  // Loading wins over a known index. The index is zero-based, so index 0 with a count of 5 gives
  // "Screen 1 of 5".
  if (s.loading) where = "Loading the next screen\u2026";
  else if (s.screen_index) where = fmt::format("Screen {} of {}", *s.screen_index + 1, s.screen_count);
  else where = "No screen";
  const char* front = s.frontmost ? "in front"
                                  : "in the background \u2014 clicks and keystrokes go elsewhere";
  return fmt::format("{} \u00b7 {} \u00b7 {:.1f} s", where, front, s.now);
}

}  // namespace korvane::sim::viewer

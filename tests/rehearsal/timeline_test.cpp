// The rehearsal's plan on a virtual clock: what falls due when, and what leaving a screen drops.
#include <gtest/gtest.h>

#include "timeline.hpp"

namespace korvane::rehearsal {
namespace {

using namespace std::chrono_literals;

const TimePoint t0{};

BusySpell spell(Duration after, Duration length) { return BusySpell{after, length}; }

TEST(RehearsalTimeline, SpellsFromTheStartFallDueInOrderAndOnce) {
  Plan plan;
  plan.app_busy_at.push_back(spell(2s, 3s));
  plan.page_busy_at.push_back(spell(500ms, 1s));
  plan.quit_after = 10s;
  Timeline timeline(plan);
  EXPECT_FALSE(timeline.next());
  timeline.start(t0);
  EXPECT_EQ(timeline.next(), t0 + 500ms);
  EXPECT_TRUE(timeline.take_due(t0 + 499ms).empty());
  EXPECT_EQ(timeline.take_due(t0 + 2s), (std::vector<Due>{{Happening::PageBusy, 1s}, {Happening::AppBusy, 3s}}));
  EXPECT_TRUE(timeline.take_due(t0 + 2s).empty());
  EXPECT_EQ(timeline.next(), t0 + 10s);
  EXPECT_EQ(timeline.take_due(t0 + 11s), (std::vector<Due>{{Happening::Quit, 0s}}));
  EXPECT_FALSE(timeline.next());
}

TEST(RehearsalTimeline, AScreensSpellsCountFromEachShowingAndGoWhenItIsLeftFirst) {
  Plan plan;
  plan.page_busy.push_back({1, spell(500ms, 3s)});
  plan.app_busy.push_back({2, spell(1s, 2s)});
  Timeline timeline(plan);
  timeline.start(t0);
  timeline.screen_shown(0, t0);
  EXPECT_FALSE(timeline.next()) << "screen 0 has no spell";

  timeline.screen_shown(1, t0 + 5s);
  EXPECT_EQ(timeline.next(), t0 + 5500ms);
  timeline.screen_left(1);  // left after 0.2 s: the spell never begins
  EXPECT_FALSE(timeline.next());

  timeline.screen_shown(1, t0 + 8s);  // back on it: armed again, from now
  EXPECT_EQ(timeline.take_due(t0 + 8500ms), (std::vector<Due>{{Happening::PageBusy, 3s}}));
  timeline.screen_left(1);
  timeline.screen_shown(2, t0 + 12s);
  timeline.screen_left(3);  // another screen's leaving changes nothing here
  EXPECT_EQ(timeline.take_due(t0 + 13s), (std::vector<Due>{{Happening::AppBusy, 2s}}));
}

TEST(RehearsalTimeline, AQuitOnAScreenIsArmedOnceAndOutlivesTheScreen) {
  Plan plan;
  plan.quit_screen = ScreenQuit{4, 1s};
  Timeline timeline(plan);
  timeline.start(t0);
  timeline.screen_shown(4, t0 + 3s);
  timeline.screen_left(4);
  timeline.screen_shown(4, t0 + 3500ms);  // shown again: the first arming stands
  EXPECT_EQ(timeline.next(), t0 + 4s);
  EXPECT_EQ(timeline.take_due(t0 + 4s), (std::vector<Due>{{Happening::Quit, 0s}}));
  EXPECT_FALSE(timeline.next());
}

}  // namespace
}  // namespace korvane::rehearsal

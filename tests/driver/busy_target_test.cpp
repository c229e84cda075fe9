// Requests the target does not answer in time: asked again slice by slice for about the system's
// own wait, never made twice when they act, and ended at once by a stop or a quit. Also what a
// busy target means for connect, and content the target only shows once asked for it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "automation/macos_driver/macos_driver.hpp"
#include "automation/macos_driver/outwait.hpp"
#include "automation/macos_driver/web_content.hpp"
#include "sim/sim.hpp"
#include "support/log_capture.hpp"

namespace korvane::driver {
namespace {

using namespace std::chrono_literals;

TEST(Outwait, AsksAgainSliceBySliceAndSaysWhyItStopped) {
  struct Case {
    const char* what;
    int answered_at;           // the ask that is answered (0: none)
    bool asks_take_a_timeout;  // each ask waits out the timeout, as a busy target's does
    int stop_at;               // the ask after which a stop comes (0: none)
    int quit_at;               // the ask after which the target has gone (0: none)
    std::optional<Unanswered> error;
    int asks;
    std::chrono::milliseconds took;
  };
  const Case cases[] = {
      {"answered at once", 1, true, 0, 0, std::nullopt, 1, 1000ms},
      {"answered after three timeouts", 4, true, 0, 0, std::nullopt, 4, 4000ms},
      // Asked at 0, 1, ... 6 s: the one begun at six seconds still counts.
      {"never answered", 0, true, 0, 0, Unanswered::Busy, 7, 7000ms},
      // A refusal is no busy spell: asked again twice, a quarter second apart, then told so.
      {"refused at once", 0, false, 0, 0, Unanswered::Refused, 3, 500ms},
      {"refused once, then answered", 2, false, 0, 0, std::nullopt, 2, 250ms},
      {"a stop between slices", 0, true, 2, 0, Unanswered::Stopped, 2, 2000ms},
      {"a quit between slices", 0, true, 0, 3, Unanswered::Gone, 3, 3000ms},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sim::Desktop desktop;
    auto& clock = desktop.clock();
    int asks = 0;
    bool stop = false, quit = false;
    const Outwait outwait(clock, [&] { return stop; }, [&] { return quit; });
    const auto start = clock.now();
    const DriverResult<> asked = outwait.ask([&] {
      ++asks;
      if (c.asks_take_a_timeout) clock.sleep_for(kMessagingTimeout);
      stop = stop || asks == c.stop_at;
      quit = quit || asks == c.quit_at;
      return asks == c.answered_at;
    });
    EXPECT_EQ(asks, c.asks);
    EXPECT_EQ(clock.now() - start, c.took);
    if (c.error) {
      ASSERT_FALSE(asked);
      EXPECT_EQ(asked.error(), DriverError(*c.error));
    } else {
      EXPECT_TRUE(asked);
    }
  }
}

TEST(Outwait, WithoutAClockItAsksOnce) {
  int asks = 0;
  const DriverResult<> asked = Outwait().ask([&] { return ++asks > 1; });
  EXPECT_EQ(asks, 1);
  EXPECT_EQ(asked.error().message, kNotRespondingError);
}

sim::TargetDef form() {
  return sim::TargetBuilder()
      .frontmost()
      .screen("Form")
      .text_field("Name")
      .popup("State", {"Oregon", "Washington"})
      .button("Continue")
      .screen("Next")
      .build();
}

struct Connected {
  explicit Connected(sim::TargetDef target)
      : desktop(std::move(target)), driver(desktop.platform()) {
    EXPECT_TRUE(driver.connect());
    driver.set_stop_flag(&stop);
  }
  sim::World& world() { return desktop.world(); }
  platform::ElementRef find(std::string_view role, std::string_view title) {
    return platform::ElementRef(&desktop.accessibility(), world().find(desktop.pid(), role, title));
  }

  sim::Desktop desktop;
  MacOSDriver driver;
  std::atomic<bool> stop{false};
};

TEST(BusyTarget, ACaptureSitsOutASpellAndReadsTheWholeTree) {
  Connected c(form());
  const auto quiet = c.driver.get_elements();
  ASSERT_TRUE(quiet);
  c.world().start_busy(c.desktop.pid(), 3500ms);
  const auto start = c.desktop.clock().now();
  const auto busy = c.driver.get_elements();
  ASSERT_TRUE(busy) << busy.error();
  EXPECT_EQ(busy->size(), quiet->size());
  EXPECT_GE(c.desktop.clock().now() - start, 3500ms);
  EXPECT_LE(c.desktop.clock().now() - start, 4000ms);
}

TEST(BusyTarget, ActsThatTimedOutAreDoneOnceTheTargetGetsToThemAndNeverTwice) {
  Connected c(form());
  auto elements = c.driver.get_elements();
  ASSERT_TRUE(elements);
  auto ref = [&](std::string_view role) {
    for (const auto& e : *elements)
      if (e.role == role) return *e.ax_ref;
    return platform::ElementRef();
  };
  c.world().start_busy(c.desktop.pid(), 3s);
  // Focus: the set is not repeated, and it has taken once the target answers again.
  ASSERT_TRUE(c.driver.ax_set_focused(ref("AXTextField")));
  const auto focused = c.driver.read(ref("AXTextField"), "AXFocused");
  ASSERT_TRUE(focused);
  EXPECT_TRUE(std::get_if<bool>(&focused->value) && std::get<bool>(focused->value));
  c.world().start_busy(c.desktop.pid(), 3s);
  const auto pressed = c.driver.press(ref("AXPopUpButton"));
  ASSERT_TRUE(pressed) << pressed.error();
  EXPECT_EQ(*pressed, Pressed::MaybeDone);
  const auto menu = c.driver.get_elements();
  ASSERT_TRUE(menu);
  EXPECT_THAT(menu_item_titles(*menu), ::testing::ElementsAre("Oregon", "Washington"))
      << "the menu opened once: a second press would have closed it";
}

TEST(BusyTarget, AStopOrAQuitEndsAReadWithinASlice) {
  for (const bool quit : {false, true}) {
    SCOPED_TRACE(quit ? "quit" : "stop");
    Connected c(form());
    c.world().start_busy(c.desktop.pid(), std::chrono::minutes(10));
    auto& clock = c.desktop.clock();
    const auto asked_at = clock.now();
    // The stop or the quit comes with the third slice of the read.
    const Outwait outwait = c.driver.outwait();
    int asks = 0;
    const auto result = outwait.ask([&] {
      if (++asks == 3) {
        if (quit)
          c.world().quit(c.desktop.pid());
        else
          c.stop.store(true);
      }
      return c.driver.platform().accessibility.copy_attribute(
                 c.driver.platform().accessibility.create_application(c.desktop.pid()),
                 "AXRole")
                 .error != platform::AXError::CannotComplete;
    });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, quit ? kTargetGoneError : kReadStoppedError);
    EXPECT_LE(clock.now() - asked_at, 3s);
  }
}

TEST(Connect, ABusyTargetIsPreferredToAHelperThatAnswersItHasNoWindows) {
  sim::DesktopDef def;
  sim::TargetDef helper;
  helper.helper = true;
  def.targets.push_back(std::move(helper));
  sim::TargetDef target = form();
  target.busy = {{0s, 3s}};
  def.targets.push_back(std::move(target));
  sim::Desktop desktop(std::move(def));
  const auto pids = desktop.world().running_pids();
  MacOSDriver driver(desktop.platform());
  ASSERT_TRUE(driver.connect());
  EXPECT_EQ(driver.pid(), pids[1]);
  // It was asked until it answered, so the run begins with a target that answers.
  EXPECT_GE(desktop.clock().now() - sim::kStartTime, 3s);
  EXPECT_EQ(desktop.world().counters().live_references, 0);
}

TEST(Connect, AnApplicationThatRefusesItsFirstReadIsStillTheApplication) {
  // A -25204 that comes back at once is no answer about windows: asked again, it shows them.
  sim::DesktopDef def;
  sim::TargetDef helper;
  helper.helper = true;
  def.targets.push_back(std::move(helper));
  def.targets.push_back(form());
  sim::Desktop desktop(std::move(def));
  const auto pids = desktop.world().running_pids();
  desktop.world().refuse_reads(pids[1], 1);
  MacOSDriver driver(desktop.platform());
  ASSERT_TRUE(driver.connect());
  EXPECT_EQ(driver.pid(), pids[1]);
  EXPECT_LE(desktop.clock().now() - sim::kStartTime, 500ms);
}

TEST(Capture, AMenuBarInsideAPageIsContent) {
  // WebKit reports an ARIA menubar as AXMenuBar; only the application's own is left out.
  sim::ElementDef bar;
  bar.role = "AXMenuBar";
  sim::ElementDef item;
  item.role = "AXButton";
  item.title = "Continue";
  bar.children.push_back(item);
  Connected c(sim::TargetBuilder().frontmost().screen("Page").element(bar).screen("Next").build());
  const auto elements = c.driver.get_elements();
  ASSERT_TRUE(elements);
  EXPECT_TRUE(find_element(*elements, "AXButton", "Continue"));
  EXPECT_TRUE(c.driver.execute_screen({guide::Action{guide::ActionType::Click, std::nullopt,
                                                     std::nullopt, "Continue"}}));
  EXPECT_TRUE(menu_item_titles(*elements).empty()) << "the application's menu bar was read";
}

TEST(WebContent, ChromiumBasedViewsAreAskedForTheirTreeAndPutBack) {
  struct Case {
    const char* what;
    sim::WebEngine engine;
    std::vector<std::pair<std::string, bool>> sets;  // what the record shows was set, in order
  };
  const Case cases[] = {
      {"WebKit needs nothing", sim::WebEngine::WebKit, {}},
      {"Electron", sim::WebEngine::Electron, {{"AXManualAccessibility", true}}},
      {"Chromium, put back", sim::WebEngine::Chromium,
       {{"AXEnhancedUserInterface", true}, {"AXEnhancedUserInterface", false}}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    sim::TargetDef target = form();
    target.web_engine = k.engine;
    Connected c(std::move(target));
    // Until asked, the page is empty: only the window's chrome shows.
    EXPECT_EQ(screen_heading(*c.driver.get_elements()),
              k.engine == sim::WebEngine::WebKit ? "Form" : "");
    {
      const WebContentAccess access(c.driver);
      c.desktop.clock().sleep_for(500ms);  // the tree appears a moment later
      EXPECT_EQ(screen_heading(*c.driver.get_elements()), "Form");
    }
    std::vector<std::pair<std::string, bool>> sets;
    for (const auto& a : c.world().record().application_attributes)
      sets.emplace_back(a.attribute, a.value);
    EXPECT_EQ(sets, k.sets);
  }
}

TEST(WebContent, ASetThatMayHaveBeenAppliedIsPutBackWhenTheTargetIsBusy) {
  // A Chromium view busy when the attribute is set, or when it is put back: what the target has
  // applied once every queued request is through is what it held before.
  struct Case {
    const char* what;
    std::chrono::milliseconds busy_at_set;      // a spell from the set on
    std::chrono::milliseconds busy_at_put_back;  // a spell from just before the put-back
  };
  const Case cases[] = {
      {"calm", 0ms, 0ms},
      {"busy at the set, read back later", 1500ms, 0ms},
      {"busy at the set past the read-back's patience", 10000ms, 0ms},
      {"busy at the put-back", 0ms, 1500ms},
      {"busy at the put-back past its patience", 0ms, 10000ms},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    sim::TargetDef target = form();
    target.web_engine = sim::WebEngine::Chromium;
    Connected c(std::move(target));
    log::LogCapture logs;
    {
      if (k.busy_at_set > 0ms) c.world().start_busy(c.desktop.pid(), k.busy_at_set);
      const WebContentAccess access(c.driver);
      c.desktop.clock().sleep_for(k.busy_at_set + 500ms);
      if (k.busy_at_put_back > 0ms) c.world().start_busy(c.desktop.pid(), k.busy_at_put_back);
    }
    c.desktop.clock().sleep_for(15s);  // every request the target took late is through
    const auto& sets = c.world().record().application_attributes;
    ASSERT_FALSE(sets.empty());
    EXPECT_EQ(sets.back().attribute, "AXEnhancedUserInterface");
    EXPECT_FALSE(sets.back().value);
    // A put-back the target makes late is no failure to put it back.
    EXPECT_THAT(logs.lines(), ::testing::Not(::testing::Contains(
                                  ::testing::HasSubstr("Could not put AXEnhancedUserInterface"))));
  }
}

}  // namespace
}  // namespace korvane::driver

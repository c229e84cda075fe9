// Whole runs against what a real Mac desktop does and a kind simulator would not: presses that
// answer "cannot complete" while their menu opens, a target too busy to answer, tools started
// without a locale, helper processes of the target, and a menu bar full of closed menus.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "automation/macos_driver/macos_driver.hpp"
#include "engine_fixture.hpp"
#include "sim/sample_guide.hpp"

namespace korvane::executor::testing {
namespace {

using sim::testing::mirrored_headings;
using sim::testing::sample_guide;
using sim::testing::shown_headings;

sim::TargetDef sample_mirror(const guide::Guide& g) {
  sim::MirrorOptions options;
  options.frontmost = true;
  return sim::mirror_target(g, options);
}

// What the sample guide's mirror must hold after a faithful run.
void expect_sample_entered(const ExecutionResult& result, const sim::Record& r,
                           const guide::Guide& g) {
  ASSERT_FALSE(result.error.has_value()) << *result.error;
  EXPECT_EQ(result.succeeded, 3u);
  EXPECT_TRUE(result.screens_not_entered.empty());
  EXPECT_EQ(shown_headings(r), mirrored_headings(g));
  ASSERT_GE(r.screens.size(), 8u);
  EXPECT_EQ(r.screens[0].popups, (std::vector<std::pair<std::string, std::string>>{
                                     {"State", "Washington"}}));
  EXPECT_EQ(r.screens[4].popups,
            (std::vector<std::pair<std::string, std::string>>{{"State", "Oregon"}}));
  EXPECT_EQ(r.screens[7].popups, (std::vector<std::pair<std::string, std::string>>{
                                     {"How did you get the item?", "Purchase"}}));
  EXPECT_TRUE(r.menu_commands.empty()) << "nothing of the menu bar was pressed";
  EXPECT_EQ(r.counters.live_references, 0);
}

TEST(RealDesktop, PopUpPressesThatAnswerCannotCompleteStillChooseTheirOptions) {
  const auto g = sample_guide();
  for (auto modal : {sim::ModalPresses::PopUps, sim::ModalPresses::All}) {
    SCOPED_TRACE(modal == sim::ModalPresses::PopUps ? "pop-ups" : "every press");
    sim::TargetDef target = sample_mirror(g);
    target.modal_presses = modal;
    Harness h(std::move(target));
    const ExecutionResult result = h.run(g);
    expect_sample_entered(result, h.desktop.world().record(), g);
    EXPECT_THAT(h.logs.lines(), ::testing::Contains(::testing::HasSubstr(
                                    "answered -25204, but the press took effect")));
  }
}

TEST(RealDesktop, APressThatAnswersCannotCompleteAndDidNothingStillFails) {
  // The pop-up refuses its press outright: no menu opens, so -25204 cannot pass for success.
  Harness h(sim::TargetBuilder()
                .frontmost()
                .screen("Where")
                .popup("State", {"Oregon", "Washington"})
                .press_error(platform::AXError::CannotComplete)
                .button("Continue")
                .screen("Done")
                .build());
  guide::Action select;
  select.type = guide::ActionType::Select;
  select.field_label = "State";
  select.value = "Oregon";
  driver::MacOSDriver driver(h.platform);
  ASSERT_TRUE(driver.connect());
  const auto done = driver.execute_screen({select, click()});
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message, "AXPress failed: error -25204");
}

TEST(RealDesktop, ABusyTargetIsWaitedOutAndTheRunGoesOn) {
  const auto g = sample_guide();
  sim::TargetDef target = sample_mirror(g);
  // Busy for 4 s from 2 s in: every request then waits the driver's 1 s timeout and fails.
  target.busy = {{std::chrono::seconds(2), std::chrono::seconds(4)}};
  Harness h(std::move(target));
  const ExecutionResult result = h.run(g);
  const sim::Record r = h.desktop.world().record();
  expect_sample_entered(result, r, g);
  EXPECT_GT(r.counters.timed_out_requests, 0u);
  // Each capture ends at its first unanswered request instead of reading the whole tree at one
  // timeout per element.
  EXPECT_LT(r.counters.timed_out_requests, 10u);
}

TEST(RealDesktop, AStopDuringABusySpellEndsTheRunWithinASecond) {
  const auto g = sample_guide();
  sim::TargetDef target = sample_mirror(g);
  target.busy = {{std::chrono::seconds(3), std::chrono::minutes(10)}};
  Harness h(std::move(target));
  std::chrono::steady_clock::time_point asked{};
  h.clock.after(std::chrono::seconds(8), [&] {
    h.cancel.store(true);
    asked = h.clock.now();
  });
  const ExecutionResult result = h.run(g);
  ASSERT_EQ(result.error, std::optional<std::string>("Automation stopped by user"));
  ASSERT_NE(asked, std::chrono::steady_clock::time_point{});
  EXPECT_LE(h.clock.now() - asked, std::chrono::milliseconds(1500));
  EXPECT_EQ(h.desktop.world().counters().live_references, 0);
}

TEST(RealDesktop, AccentedTextArrivesIntactWhenTheApplicationHasNoLocale) {
  // As opened from Finder: no LANG, no LC_*; pbcopy alone would read Mac Roman.
  const std::string name = "Caf\u00e9 \u2013 Zo\u00eb's Fund";
  const guide::Guide g = guide_of({donation(name, "250")});
  Harness h(donation_flow().build());
  h.desktop.set_application_environment({});
  const ExecutionResult result = h.run(g);
  ASSERT_FALSE(result.error.has_value()) << *result.error;
  // The dash is typed as the target takes it; the accented letters arrive as they are.
  EXPECT_THAT(h.visits(), ::testing::Contains("Tell us about the charity [Name of charity=Caf\u00e9 "
                                              "- Zo\u00eb's Fund]"));
}

TEST(RealDesktop, HelperProcessesOfTheTargetAreNotTakenForIt) {
  const auto g = sample_guide();
  sim::DesktopDef def;
  for (const char* helper : {"TurboTax Helper (Renderer)", "TurboTax Update Agent"}) {
    sim::TargetDef h;
    h.helper = true;
    h.command_line = std::string("/Applications/TurboTax 2025.app/Contents/Frameworks/") + helper;
    def.targets.push_back(std::move(h));
  }
  def.targets.push_back(sample_mirror(g));
  Harness h(std::move(def));
  const auto pids = h.desktop.world().running_pids();
  ASSERT_EQ(pids.size(), 3u);

  driver::MacOSDriver driver(h.platform);
  ASSERT_TRUE(driver.connect());
  EXPECT_EQ(driver.pid(), pids[2]);

  const ExecutionResult result = h.run(g);
  expect_sample_entered(result, h.desktop.world().record(), g);
}

TEST(RealDesktop, OnlyHelpersRunningConnectsAsBeforeAndFindsNoWindows) {
  sim::TargetDef helper;
  helper.helper = true;
  helper.command_line = "/Applications/TurboTax 2025.app/Contents/Frameworks/TurboTax Helper";
  Harness h(std::move(helper));
  driver::MacOSDriver driver(h.platform);
  ASSERT_TRUE(driver.connect());
  const auto captured = driver.get_elements();
  ASSERT_FALSE(captured);
  EXPECT_EQ(captured.error().message, "No TurboTax windows");
}

TEST(RealDesktop, AChromiumViewIsAskedForItsPagesAndPutBackHoweverTheRunEnds) {
  const auto g = sample_guide();
  for (const bool stopped : {false, true}) {
    SCOPED_TRACE(stopped ? "stopped" : "whole run");
    sim::TargetDef target = sample_mirror(g);
    target.web_engine = sim::WebEngine::Chromium;
    Harness h(std::move(target));
    if (stopped) h.on("0 " + g.charities[0].charity_name + " 1 starting", [&] { h.cancel = true; });
    const ExecutionResult result = h.run(g);
    const sim::Record r = h.desktop.world().record();
    if (stopped)
      EXPECT_EQ(result.error, std::optional<std::string>("Automation stopped by user"));
    else
      expect_sample_entered(result, r, g);
    ASSERT_EQ(r.application_attributes.size(), 2u);
    EXPECT_EQ(r.application_attributes[0].attribute, "AXEnhancedUserInterface");
    EXPECT_TRUE(r.application_attributes[0].value);
    EXPECT_FALSE(r.application_attributes[1].value) << "put back as it was";
  }
}

TEST(RealDesktop, TheMenuBarIsNeitherReadNorPressed) {
  const auto g = sample_guide();
  sim::MirrorOptions options;
  options.frontmost = true;
  // The first screen's "State" pop-up lacks "Washington", which a closed menu of the menu bar
  // does hold ("Washington…" under Forms > States).
  options.missing_options = {0};
  Harness h(sim::mirror_target(g, options));
  const ExecutionResult result = h.run(g);
  const sim::Record r = h.desktop.world().record();
  EXPECT_TRUE(r.menu_commands.empty()) << r.menu_commands.front().title;
  ASSERT_FALSE(result.screens_not_entered.empty());
  EXPECT_THAT(result.screens_not_entered.front().reason,
              ::testing::StartsWith("Option 'Washington' not found in 'State'. Options: "));
  EXPECT_THAT(result.screens_not_entered.front().reason,
              ::testing::Not(::testing::HasSubstr("Quit TurboTax")));
}

TEST(RealDesktop, ACaptureReadsTheWindowsButNotTheClosedMenus) {
  Harness h(sim::TargetBuilder().frontmost().screen("Start").button("Continue").build());
  driver::MacOSDriver driver(h.platform);
  ASSERT_TRUE(driver.connect());
  const auto before = h.desktop.world().counters().accessibility_requests;
  const auto captured = driver.get_elements();
  ASSERT_TRUE(captured);
  const auto requests = h.desktop.world().counters().accessibility_requests - before;
  // The children of the application, the window's tree (window, toolbar, web area, content,
  // heading, button) and the menu bar itself: no menu below it.
  EXPECT_EQ(requests, 8u);
  for (const auto& e : *captured) EXPECT_NE(e.role, "AXMenuItem") << e.title;
}

}  // namespace
}  // namespace korvane::executor::testing

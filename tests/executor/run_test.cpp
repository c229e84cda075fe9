// Whole runs: which charities are entered, in which order, and how a run ends.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine_fixture.hpp"

namespace korvane::executor::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

const guide::Guide kThree = guide_of(
    {donation("Red Cross", "250"), donation("Food Bank", "75"), donation("Library", "40")});

TEST(Run, EntersEveryCharityInGuideOrder) {
  Harness h(donation_flow().build());
  const ExecutionResult result = h.run(kThree);

  EXPECT_EQ(result, (ExecutionResult{3, 0, 3, std::nullopt, std::nullopt, {}, {}, {}}));
  EXPECT_THAT(h.sink->briefs(),
              ElementsAre("0 Red Cross 0 starting | Enter the charity's name",
                          "0 Red Cross 0 completed", "0 Red Cross 1 starting",
                          "0 Red Cross 1 completed", "0 Red Cross 2 starting",
                          "0 Red Cross 2 completed",
                          "1 Food Bank 0 starting | Enter the charity's name",
                          "1 Food Bank 0 completed", "1 Food Bank 1 starting",
                          "1 Food Bank 1 completed", "1 Food Bank 2 starting",
                          "1 Food Bank 2 completed",
                          "2 Library 0 starting | Enter the charity's name",
                          "2 Library 0 completed", "2 Library 1 starting", "2 Library 1 completed",
                          "2 Library 2 starting", "2 Library 2 completed"));
  EXPECT_EQ(h.sink->events, std::vector<std::string>(18, "automation-progress"));
  EXPECT_EQ(h.sink->payloads[2],
            R"({"charityIndex":0,"charityName":"Red Cross","screenIndex":1,)"
            R"("screenName":"How much did you give?","totalCharities":3,"totalScreens":3,)"
            R"("status":"starting","message":null,"entries":[]})");

  const std::vector<std::string> log = h.engine_log();
  ASSERT_EQ(log.size(), 18u);
  EXPECT_EQ(log[0], "INFO wait_for_screen: waiting up to 15.0s for 'Tell us about the charity'");
  EXPECT_EQ(log[1],
            "INFO wait_for_screen: MATCHED 'Tell us about the charity' after 0.0s (1 polls)");
  EXPECT_EQ(log[2], "INFO wait_for_screen: waiting up to 15.0s for 'How much did you give?'");
  EXPECT_EQ(log[3], "INFO wait_for_screen: MATCHED 'How much did you give?' after 0.0s (1 polls)");

  EXPECT_THAT(h.visits(),
              ElementsAre("Tell us about the charity [Name of charity=Red Cross]",
                          "How much did you give? [Amount=250]", "Your charities and donations",
                          "Tell us about the charity [Name of charity=Food Bank]",
                          "How much did you give? [Amount=75]", "Your charities and donations",
                          "Tell us about the charity [Name of charity=Library]",
                          "How much did you give? [Amount=40]", "Your charities and donations",
                          "Tell us about the charity [Name of charity=]"));
  EXPECT_EQ(h.desktop.world().counters().live_references, 0);
  EXPECT_FALSE(std::filesystem::exists(h.bundle_base()));
}

TEST(Run, FollowsTheSelectionOrder) {
  Harness h(donation_flow().build());
  const ExecutionResult result = h.run(kThree, std::vector<std::uint64_t>{2, 0});

  EXPECT_EQ(result, (ExecutionResult{2, 0, 2, std::nullopt, std::nullopt, {}, {}, {}}));
  std::vector<std::string> firsts;
  for (const auto& row : h.sink->rows) {
    EXPECT_EQ(row.total_charities, 2u);
    if (row.screen_index == 0 && row.status == "starting") {
      firsts.push_back(std::to_string(row.charity_index) + " " + row.charity_name);
    }
  }
  EXPECT_THAT(firsts, ElementsAre("0 Library", "1 Red Cross"));
  EXPECT_THAT(h.visits(),
              ElementsAre("Tell us about the charity [Name of charity=Library]",
                          "How much did you give? [Amount=40]", "Your charities and donations",
                          "Tell us about the charity [Name of charity=Red Cross]",
                          "How much did you give? [Amount=250]", "Your charities and donations",
                          "Tell us about the charity [Name of charity=]"));
}

TEST(Run, EmptySelectionConnectsAndEntersNothing) {
  Harness h(donation_flow().build());
  EXPECT_EQ(h.run(kThree, std::vector<std::uint64_t>{}),
            (ExecutionResult{0, 0, 0, std::nullopt, std::nullopt, {}, {}, {}}));
  EXPECT_THAT(h.sink->rows, IsEmpty());
  EXPECT_THAT(h.pressed_buttons(), IsEmpty());
}

// A position outside the guide, or one given twice (that charity's donation would go into the
// return twice), is refused before anything reaches the target.
TEST(Run, RefusesABadSelectionBeforeTouchingTheTarget) {
  const std::pair<std::vector<std::uint64_t>, std::string> cases[] = {
      {{0, 3}, "Selected charity 3 is not in the guide (it has 3 charities)"},
      {{0, 0}, "Selected charity 0 appears more than once in the selection"},
  };
  for (const auto& [selection, error] : cases) {
    SCOPED_TRACE(error);
    Harness h(donation_flow().build());
    EXPECT_EQ(h.run(kThree, selection), (ExecutionResult{0, 0, 0, error, std::nullopt, {}, {}, {}}));
    EXPECT_THAT(h.sink->rows, IsEmpty());
    EXPECT_THAT(h.desktop.world().record().scripts, IsEmpty());
    EXPECT_THAT(h.desktop.world().record().tools, IsEmpty());
  }
}

TEST(Run, StopBeforeTheFirstCharityEntersNothingAndLeavesABundle) {
  Harness h(donation_flow().build());
  h.cancel = true;
  const ExecutionResult result = h.run(kThree);

  ASSERT_TRUE(result.debug_bundle_dir);
  EXPECT_EQ(result, (ExecutionResult{0, 0, 3, "Automation stopped by user", result.debug_bundle_dir, {}, {}, {}}));
  EXPECT_THAT(h.sink->rows, IsEmpty());
  EXPECT_THAT(h.pressed_buttons(), IsEmpty());
  EXPECT_EQ(h.bundle_text(result),
            "Error: Automation stopped by user\n\nContext:\n"
            "Automation stopped by user between charities.\nCharity index: 0 of 3\n"
            "Last charity: Red Cross\nSucceeded so far: 0\n\n"
            "(macOS capture is text-only; full UIA dump is Windows-only.)\n");
}

TEST(Run, StopDuringTheSecondCharityEndsItAtOnceAsAFailure) {
  Harness h(donation_flow().build());
  h.on("1 Food Bank 0 starting", [&] { h.cancel = true; });
  const ExecutionResult result = h.run(kThree);

  ASSERT_TRUE(result.debug_bundle_dir);
  EXPECT_EQ(result, (ExecutionResult{1, 1, 3, "Automation stopped by user", result.debug_bundle_dir, {}, {}, {}}));
  const auto briefs = h.sink->briefs();
  ASSERT_EQ(briefs.size(), 7u);
  // The wait for the screen sees the stop before it reads anything; no "failed" record for it.
  EXPECT_EQ(briefs[6], "1 Food Bank 0 starting | Enter the charity's name");
  EXPECT_EQ(h.bundle_text(result),
            "Error: Automation stopped by user\n\nContext:\n"
            "Failure in charity 2 of 3 (Food Bank).\nSucceeded before failure: 1\nFailed: 1\n\n"
            "(macOS capture is text-only; full UIA dump is Windows-only.)\n");
  EXPECT_EQ(h.visits().back(), "Tell us about the charity [Name of charity=]");
}

TEST(Run, TargetNotRunningEndsBeforeAnyCharityWithoutABundle) {
  Harness h(sim::DesktopDef{});
  const ExecutionResult result = h.run(kThree);
  EXPECT_EQ(result, (ExecutionResult{0, 0, 0, "TurboTax Desktop is not running", std::nullopt, {}, {}, {}}));
  EXPECT_THAT(h.sink->rows, IsEmpty());
  EXPECT_FALSE(std::filesystem::exists(h.bundle_base()));
}

TEST(Run, ActivationFailureEndsBeforeAnyCharityWithABundle) {
  Harness h(donation_flow().build());
  h.processes.enabled = true;
  const ExecutionResult result = h.run(kThree);

  const std::string error =
      "AppleScript error: execution error: System Events got an error: Access not allowed. (-1719)";
  ASSERT_TRUE(result.debug_bundle_dir);
  EXPECT_EQ(result, (ExecutionResult{0, 0, 0, error, result.debug_bundle_dir, {}, {}, {}}));
  EXPECT_THAT(h.sink->rows, IsEmpty());
  EXPECT_EQ(h.bundle_text(result),
            "Error: " + error +
                "\n\nContext:\nFailed to activate TurboTax window before starting automation.\n\n"
                "(macOS capture is text-only; full UIA dump is Windows-only.)\n");
}

}  // namespace
}  // namespace korvane::executor::testing

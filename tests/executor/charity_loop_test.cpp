// One charity, screen by screen: waits, failed actions, races and clicks that do not take.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "automation/executor/charity_loop.hpp"
#include "automation/macos_driver/macos_driver.hpp"
#include "engine_fixture.hpp"

namespace korvane::executor::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;

// A charity with no screens still counts as a success, so a guide of two gives 2 succeeded and 0
// failed. It emits no row, and the first row therefore belongs to the second charity and carries
// index 1, its position in the guide.
TEST(CharityLoop, CharityWithoutScreensSendsNothingAndSucceeds) {
  Harness h(donation_flow().build());
  guide::Charity empty;
  empty.charity_name = "Nothing to enter";
  EXPECT_EQ(h.run(guide_of({empty, donation("Red Cross", "250")})),
            (ExecutionResult{2, 0, 2, std::nullopt, std::nullopt, {}, {}, {}}));
  EXPECT_EQ(h.sink->rows.front().charity_name, "Red Cross");
  EXPECT_EQ(h.sink->rows.front().charity_index, 1u);
}

TEST(CharityLoop, TimedOutWaitWhoseHeadingThenMatchesGoesOnWithoutResync) {
  // After the name, the target loads for almost the whole wait.
  Harness h(sim::TargetBuilder()
                .frontmost()
                .screen(kName).text_field("Name of charity").button("Continue", "loading")
                .screen("", "loading")
                .screen(kAmount).text_field("Amount").button("Continue")
                .screen(kList)
                .build());
  // The hook runs while the row is being emitted, before the wait starts. The wait gives up after
  // 15.0s and 30 polls, so polls fall 0.5s apart and the last one comes at 14.5s. Showing the
  // screen at 14.75s puts it after that poll but before the timeout, so no poll can see it and a
  // check of the heading after the timeout does.
  h.on("0 Red Cross 1 starting", [&] { h.clock.after(14750ms, [&] { h.show(kAmount); }); });
  guide::Charity c = donation("Red Cross", "250");
  // Drops the list screen from the guide, because the list screen of this target has no "Add
  // another charity" button to click.
  c.screens.pop_back();
  const ExecutionResult result = h.run(guide_of({c}));

  EXPECT_EQ(result, (ExecutionResult{1, 0, 1, std::nullopt, std::nullopt, {}, {}, {}}));
  EXPECT_THAT(h.sink->briefs(),
              ElementsAre("0 Red Cross 0 starting | Enter the charity's name",
                          "0 Red Cross 0 completed", "0 Red Cross 1 starting",
                          "0 Red Cross 1 completed"));
  // The list is exact: a resync warning after the timeout would add a fifth line and fail the
  // test.
  EXPECT_THAT(h.engine_log(),
              ElementsAre("INFO wait_for_screen: waiting up to 15.0s for 'Tell us about the charity'",
                          "INFO wait_for_screen: MATCHED 'Tell us about the charity' after 0.0s (1 polls)",
                          "INFO wait_for_screen: waiting up to 15.0s for 'How much did you give?'",
                          "WARN wait_for_screen: TIMEOUT after 15.0s (30 polls) waiting for 'How much did you give?'"));
  // Visit 0 is the name screen and visit 1 the loading screen with no heading, so the amount
  // screen is visit 2.
  EXPECT_EQ(h.visits()[2], "How much did you give? [Amount=250]");
}

// The amount field refuses up to 100 pastes, so the type action fails while the heading stays the
// same. That separates a partial failure, where the loop carries on, from a race, where the target
// has moved to another screen.
TEST(CharityLoop, PartialFailureReportsSkippedThenCompletesTheScreen) {
  Harness h(sim::TargetBuilder()
                .frontmost()
                .screen(kName).text_field("Name of charity").button("Continue")
                .screen(kAmount).text_field("Amount").refuse_pastes(100).button("Continue")
                .screen(kList).button("Add another charity", kName)
                .build());
  const ExecutionResult result = h.run(guide_of({donation("Red Cross", "250")}));

  const auto& rows = h.sink->rows;
  // These are assertions that stop the test, since the lines below index row 3 and dereference its
  // message.
  ASSERT_EQ(rows.size(), 7u);
  ASSERT_TRUE(rows[3].message);
  const std::string prefix = "Partial failure: ";
  ASSERT_EQ(rows[3].message->rfind(prefix, 0), 0u);
  // The error text is cut out of the row instead of being written down here. The checks below then
  // require the same text in the result, the row and the log, whatever its wording.
  const std::string error = rows[3].message->substr(prefix.size());
  // Completed, yet the amount is not in the target: the user is sent back to that screen.
  EXPECT_EQ(result, (ExecutionResult{1, 0, 1, std::nullopt, std::nullopt,
                                     {{0, "Red Cross", 1, kAmount, error}}, {}, {}}));
  EXPECT_THAT(h.sink->briefs(),
              ElementsAre("0 Red Cross 0 starting | Enter the charity's name",
                          "0 Red Cross 0 completed", "0 Red Cross 1 starting",
                          "0 Red Cross 1 skipped | Partial failure: " + error,
                          "0 Red Cross 1 completed", "0 Red Cross 2 starting",
                          "0 Red Cross 2 completed"));
  // The actions never pressed Continue, so the page-advance check pressed it once.
  EXPECT_THAT(h.engine_log_without_waits(),
              ElementsAre("WARN Partial failure on 'How much did you give?' (continuing): " + error,
                          "WARN Page didn't advance after click on 'How much did you give?', retry 1/2"));
  // The fourth visit comes from the guide's last click, "Add another charity", which leads back to
  // an empty name screen.
  EXPECT_THAT(h.visits(), ElementsAre("Tell us about the charity [Name of charity=Red Cross]",
                                      "How much did you give? [Amount=]",
                                      "Your charities and donations",
                                      "Tell us about the charity [Name of charity=]"));
}

// One race on a screen is reported as skipped and the screen is started again. A second race on
// that screen ends the charity as failed and produces a debug bundle.
TEST(CharityLoop, RaceIsRetriedOnceAndASecondRaceOnTheSameScreenFails) {
  guide::Charity c = donation("Red Cross", "250");
  Harness h(donation_flow().screen("Please wait while we check your entries", "detour").build());
  // Every time the amount screen is taken up, the target shows it and moves away at once.
  h.on("0 Red Cross 1 starting", [&] {
    // The retry starts with the target still on the detour screen, so the amount screen has to be
    // shown again for the wait to match. The move 1ms later then happens after the match and
    // before the field is looked up.
    h.show(kAmount);
    h.clock.after(1ms, [&] { h.show("detour"); });
  });
  const ExecutionResult result = h.run(guide_of({c}));

  // The list of available fields is empty because the lookup happens on the detour screen, which
  // has no text fields.
  const std::string error = "AXTextField not found: 'Amount'. Available: []";
  const std::string failure =
      "Action failed on 'How much did you give?' after race-retry: " + error + " ";
  // The bundle directory differs from run to run, so the expected result below borrows the actual
  // value. This assertion is what checks that a bundle was made.
  ASSERT_TRUE(result.debug_bundle_dir);
  EXPECT_EQ(result, (ExecutionResult{0, 1, 1, failure, result.debug_bundle_dir, {}, {}, {}}));
  EXPECT_THAT(h.sink->briefs(),
              ElementsAre("0 Red Cross 0 starting | Enter the charity's name",
                          "0 Red Cross 0 completed", "0 Red Cross 1 starting",
                          "0 Red Cross 1 skipped | Screen raced past: " + error,
                          "0 Red Cross 1 starting", "0 Red Cross 1 failed | " + failure));
  const auto log = h.engine_log_without_waits();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0],
            "WARN Screen raced past us on 'How much did you give?' \u2014 now on 'Please wait while "
            "we check your entries'. Retrying outer loop to resync.");
  // Compares the start of the line, up to the slash after the base directory, because the name of
  // the bundle's own directory varies.
  EXPECT_EQ(log[1].rfind("INFO Capturing debug bundle at " + h.bundle_base().string() + "/", 0), 0u);
  // The bundle counts charities from one, so the charity with index 0 in the rows reads as
  // "charity 1 of 1" here.
  EXPECT_EQ(h.bundle_text(result),
            "Error: " + failure +
                "\n\nContext:\nFailure in charity 1 of 1 (Red Cross).\nSucceeded before failure: "
                "0\nFailed: 1\n\n(macOS capture is text-only; full UIA dump is Windows-only.)\n");
}

// Two races in one charity are fine when they hit different screens, because completing the amount
// screen restores the single retry. A count kept for the whole charity would make the race on the
// list screen fail the run.
TEST(CharityLoop, RaceOnALaterScreenAfterACompletedOneIsAFirstRaceAgain) {
  Harness h(donation_flow().screen("Please wait while we check your entries", "detour").build());
  int amount_attempts = 0;
  // The amount screen races once and then goes through; the list screen races once too.
  h.on("0 Red Cross 1 starting", [&] {
    // On the first attempt the target is already on the amount screen, brought there by Continue,
    // so scheduling the detour is enough. The second attempt has to show the amount screen again,
    // as the target was left on the detour.
    if (++amount_attempts == 1) h.clock.after(1ms, [&] { h.show("detour"); });
    else h.show(kAmount);
  });
  int list_attempts = 0;
  h.on("0 Red Cross 2 starting", [&] {
    if (++list_attempts == 1) h.clock.after(1ms, [&] { h.show("detour"); });
    else h.show(kList);
  });
  const ExecutionResult result = h.run(guide_of({donation("Red Cross", "250")}));

  EXPECT_EQ(result, (ExecutionResult{1, 0, 1, std::nullopt, std::nullopt, {}, {}, {}}));
  std::vector<std::string> statuses;
  // Keeps just the screen index and status, so the order of attempts is compared without names or
  // error texts.
  for (const auto& row : h.sink->rows) statuses.push_back(std::to_string(row.screen_index) + " " + row.status);
  EXPECT_THAT(statuses, ElementsAre("0 starting", "0 completed", "1 starting", "1 skipped",
                                    "1 starting", "1 completed", "2 starting", "2 skipped",
                                    "2 starting", "2 completed"));
}

// The advance check presses the button again when the heading stays the same. With two ignored
// presses, the original press and retry 1 are lost and retry 2 moves the page, which is the last
// retry the log numbering allows.
TEST(CharityLoop, ClickThatDoesNotTakeIsRetriedUpToTwice) {
  struct Case {
    int ignored_presses;
    std::vector<std::string> warnings;
  };
  const Case cases[] = {
      {1, {"WARN Page didn't advance after click on 'Tell us about the charity', retry 1/2"}},
      {2,
       {"WARN Page didn't advance after click on 'Tell us about the charity', retry 1/2",
        "WARN Page didn't advance after click on 'Tell us about the charity', retry 2/2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ignored_presses);
    // A new harness per case gives each one its own desktop record, clock and log, so counts from
    // the first case don't leak into the second.
    Harness h(sim::TargetBuilder()
                  .frontmost()
                  .screen(kName).text_field("Name of charity").button("Continue")
                  .ignore_presses(c.ignored_presses)
                  .screen(kAmount).text_field("Amount").button("Continue")
                  .screen(kList)
                  .build());
    guide::Charity charity = donation("Red Cross", "250");
    charity.screens.pop_back();
    EXPECT_EQ(h.run(guide_of({charity})), (ExecutionResult{1, 0, 1, std::nullopt, std::nullopt, {}, {}, {}}));
    EXPECT_EQ(h.engine_log_without_waits(), c.warnings);
    EXPECT_THAT(h.sink->briefs(),
                ElementsAre("0 Red Cross 0 starting | Enter the charity's name",
                            "0 Red Cross 0 completed", "0 Red Cross 1 starting",
                            "0 Red Cross 1 completed"));
    // Ignored presses are recorded too. The 2 added are the press that works on the name screen
    // and the one on the amount screen: 1 ignored press gives 3 in all, and 2 give 4.
    EXPECT_EQ(h.pressed_buttons().size(), static_cast<std::size_t>(c.ignored_presses) + 2);
  }
}

TEST(CharityLoop, ScreenWithoutAClosingClickIsCompletedWithoutTheAdvanceCheck) {
  // A notice that moves on by itself; the guide lists it with nothing to do.
  Harness h(sim::TargetBuilder()
                .frontmost()
                .screen(kName).text_field("Name of charity").button("Continue")
                .screen("Please review your entry").auto_advance(5s)
                .screen(kAmount).text_field("Amount").button("Continue")
                .screen(kList)
                .build());
  guide::Charity c = donation("Red Cross", "250");
  c.screens.pop_back();
  // Inserted at index 1, between name and amount, with no actions. The notice goes away after 5s,
  // which fits inside the 15.0s wait for the amount screen.
  c.screens.insert(c.screens.begin() + 1, screen("Please review your entry", {}));
  EXPECT_EQ(h.run(guide_of({c})), (ExecutionResult{1, 0, 1, std::nullopt, std::nullopt, {}, {}, {}}));
  // An empty log shows that the advance check did not run on the notice; a retry there would have
  // left a "Page didn't advance" warning.
  EXPECT_THAT(h.engine_log_without_waits(), IsEmpty());
  EXPECT_EQ(h.sink->briefs()[3], "0 Red Cross 1 completed");
  EXPECT_EQ(h.visits()[2], "How much did you give? [Amount=250]");
}

// The target shows the trading price screen before the amount screen, while the guide lists it
// last. The wait for the amount screen recognises the heading as guide screen 2, performs its
// actions and goes on waiting. When the loop reaches that screen in guide order, it is reported as
// skipped, with no message.
TEST(CharityLoop, InterstitialInsideAWaitIsPerformedAndNotReported) {
  Harness h(sim::TargetBuilder()
                .frontmost()
                .screen(kName).text_field("Name of charity").button("Continue")
                .interstitial()
                .screen(kAmount).text_field("Amount").button("Continue")
                .screen(kList)
                .build());
  guide::Charity c = donation("Red Cross", "250");
  c.screens.pop_back();
  c.screens.push_back(screen("Enter the average trading price",
                             {type("Average trading price", "12.50"), click()}));
  const ExecutionResult result = h.run(guide_of({c}));

  EXPECT_EQ(result, (ExecutionResult{1, 0, 1, std::nullopt, std::nullopt, {}, {}, {}}));
  EXPECT_THAT(h.sink->briefs(),
              ElementsAre("0 Red Cross 0 starting | Enter the charity's name",
                          "0 Red Cross 0 completed", "0 Red Cross 1 starting",
                          "0 Red Cross 1 completed", "0 Red Cross 2 starting",
                          "0 Red Cross 2 skipped"));
  const auto log = h.engine_log();
  // Guards the indexed reads below, the highest of which is log[5].
  ASSERT_GE(log.size(), 6u);
  EXPECT_EQ(log[2], "INFO wait_for_screen: waiting up to 15.0s for 'How much did you give?'");
  EXPECT_EQ(log[3],
            "INFO wait_for_screen: at 0.0s heading='Enter the average trading price', "
            "waiting for='How much did you give?'");
  // The guide screen number counts from zero: name is 0, amount is 1 and the trading price is 2.
  EXPECT_EQ(log[4],
            "INFO wait_for_screen: handling interstitial 'Enter the average trading price' "
            "(guide screen 2)");
  // The elapsed time includes the interstitial's own actions; one decimal either way.
  EXPECT_THAT(log[5], MatchesRegex("INFO wait_for_screen: MATCHED 'How much did you give\\?' "
                                   "after [0-9]+\\.[0-9]s \\(2 polls\\)"));
  // The trading price screen appears once and holds its value, so it was entered during the wait
  // and not a second time when its turn came.
  EXPECT_THAT(h.visits(), ElementsAre("Tell us about the charity [Name of charity=Red Cross]",
                                      "Enter the average trading price [Average trading price=12.50]",
                                      "How much did you give? [Amount=250]",
                                      "Your charities and donations"));
}

// The two titles are alternatives tried in order. After an error that leaves the outcome open,
// trying the next title would be harmful here: "Done" is still on screen and leads to the list,
// not to the amount screen.
TEST(ClickButton, APressThatMayHaveWorkedEndsTheTries) {
  // Buttons reached only by accessibility, whose presses run a modal loop: the first press
  // answers -25204 after the timeout although it worked, and the page keeps its old buttons up
  // while the next one loads.
  sim::TargetDef target = sim::TargetBuilder()
                              .frontmost()
                              .transition(3s, false)
                              .screen(kName)
                              .button("Continue").no_geometry()
                              .button("Done", kList).no_geometry()
                              .screen(kAmount)
                              .screen(kList)
                              .build();
  target.modal_presses = sim::ModalPresses::All;
  Harness h(std::move(target));
  driver::MacOSDriver driver(h.platform);
  ASSERT_TRUE(driver.connect());
  click_button(driver, {"Continue", "Done"});
  // Sleeps past the 3s transition so that the page started by the first press has loaded before
  // the heading is read.
  h.clock.sleep_for(5s);
  std::vector<std::string> pressed;
  for (const auto& b : h.desktop.world().record().buttons) pressed.push_back(b.title);
  EXPECT_THAT(pressed, ElementsAre("Continue"));
  // Continue names no destination, so it leads to the next screen in the builder. Ending on the
  // list would mean that "Done" had been pressed as well.
  EXPECT_EQ(h.desktop.world().current_heading(h.desktop.pid()), kAmount);
}

}  // namespace
}  // namespace korvane::executor::testing

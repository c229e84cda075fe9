// Finding the way back when the target shows another screen than the expected one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "automation/macos_driver/outwait.hpp"
#include "engine_fixture.hpp"

namespace korvane::executor::testing {
namespace {

using ::testing::ElementsAre;

constexpr const char* kBack = "Did you get anything back?";
constexpr const char* kUnexpectedAdvice =
    "' screen with no existing entries before starting. ";

std::vector<std::string> statuses(const RecordingSink& sink) {
  std::vector<std::string> out;
  for (const auto& row : sink.rows) {
    out.push_back(std::to_string(row.screen_index) + " " + row.status);
  }
  return out;
}

sim::TargetDef stuck_on_name(int ignored_presses) {
  return sim::TargetBuilder()
      .frontmost()
      .screen(kName).text_field("Name of charity").button("Continue").ignore_presses(ignored_presses)
      .screen(kAmount).text_field("Amount").button("Continue")
      .screen(kList)
      .build();
}

guide::Charity name_and_amount() {
  guide::Charity c = donation("Red Cross", "250");
  c.screens.pop_back();
  return c;
}

TEST(Resync, StillOnThePreviousScreenPressesContinueAndRecovers) {
  // The click of the actions and both page-advance retries do not take; the fourth does.
  Harness h(stuck_on_name(3));
  EXPECT_EQ(h.run(guide_of({name_and_amount()})),
            (ExecutionResult{1, 0, 1, std::nullopt, std::nullopt, {}, {}, {}}));
  EXPECT_THAT(statuses(*h.sink),
              ElementsAre("0 starting", "0 completed", "1 starting", "1 starting", "1 completed"));
  EXPECT_THAT(
      h.engine_log_without_waits(),
      ElementsAre("WARN Page didn't advance after click on 'Tell us about the charity', retry 1/2",
                  "WARN Page didn't advance after click on 'Tell us about the charity', retry 2/2",
                  "WARN TT still on previous screen 'Tell us about the charity' \u2014 retrying "
                  "Continue before skip-ahead",
                  "INFO Recovered \u2014 TT advanced to 'How much did you give?'"));
  EXPECT_EQ(h.visits()[1], "How much did you give? [Amount=250]");
}

TEST(Resync, StillOnThePreviousScreenWithoutRecoveryFailsAsAnUnexpectedScreen) {
  Harness h(stuck_on_name(1000));
  const ExecutionResult result = h.run(guide_of({name_and_amount()}));

  const std::string message =
      "TurboTax is on 'Tell us about the charity' but expected 'How much did you give?'. Make "
      "sure you're on the 'Let's enter your charities one at a time" + std::string(kUnexpectedAdvice);
  ASSERT_TRUE(result.debug_bundle_dir);
  EXPECT_EQ(result, (ExecutionResult{0, 1, 1, message, result.debug_bundle_dir, {}, {}, {}}));
  EXPECT_THAT(h.sink->briefs(),
              ElementsAre("0 Red Cross 0 starting | Enter the charity's name",
                          "0 Red Cross 0 completed", "0 Red Cross 1 starting",
                          "0 Red Cross 1 failed | " + message));
  const auto log = h.engine_log_without_waits();
  ASSERT_EQ(log.size(), 5u);
  EXPECT_EQ(log[3],
            "WARN Stuck-on-previous retry didn't recover \u2014 heading now 'Tell us about the "
            "charity', falling through to skip-ahead");
}

// Name, then straight to "Did you get anything back?", and only then the amount.
sim::TargetDef amount_comes_late(int refused_pastes = 0) {
  return sim::TargetBuilder()
      .frontmost()
      .screen(kName).text_field("Name of charity").button("Continue", kBack)
      .screen(kList).button("Add another charity", kName)
      .screen(kBack).button("Continue", kAmount)
      .screen(kAmount).text_field("Amount").refuse_pastes(refused_pastes).button("Continue", kList)
      .build();
}

guide::Charity with_back_screen() {
  guide::Charity c = donation("Red Cross", "250");
  c.screens.insert(c.screens.begin() + 2, screen(kBack, {click()}));
  return c;
}

TEST(Resync, SkipAheadIsCommittedAndTheSkippedScreenRecoveredWhenItShows) {
  Harness h(amount_comes_late());
  EXPECT_EQ(h.run(guide_of({with_back_screen()})),
            (ExecutionResult{1, 0, 1, std::nullopt, std::nullopt, {}, {}, {}}));

  EXPECT_THAT(statuses(*h.sink),
              ElementsAre("0 starting", "0 completed", "1 starting", "1 skipped", "2 starting",
                          "2 completed", "3 starting", "1 starting", "1 completed", "3 starting",
                          "3 completed"));
  EXPECT_THAT(
      h.engine_log_without_waits(),
      ElementsAre("INFO Skip-ahead candidate: 'Did you get anything back?' \u2192 'Did you get "
                  "anything back?', waiting 3s for 'How much did you give?'",
                  "INFO Skip-ahead: after 3s wait, heading='Did you get anything back?', "
                  "expected='How much did you give?'",
                  "WARN Skip-ahead: committing skip of screens 1..2 ('How much did you "
                  "give?'\u2192'Did you get anything back?')",
                  "INFO Recovering previously-skipped screen at guide index 1: 'How much did you "
                  "give?'"));
  EXPECT_THAT(h.visits(),
              ElementsAre("Tell us about the charity [Name of charity=Red Cross]", kBack,
                          "How much did you give? [Amount=250]", kList,
                          "Tell us about the charity [Name of charity=]"));
}

TEST(Resync, FailedRecoveryOfASkippedScreenFallsThroughToTheLaterStages) {
  Harness h(amount_comes_late(1000));
  const ExecutionResult result = h.run(guide_of({with_back_screen()}));

  const std::string message =
      "TurboTax is on 'How much did you give?' but expected 'Your charities and donations'. Make "
      "sure you're on the 'Let's enter your charities one at a time" + std::string(kUnexpectedAdvice);
  EXPECT_EQ(result.error, message);
  // The failed recovery leaves the skipped screen in doubt; the failed one speaks for itself.
  EXPECT_EQ(result.screens_not_entered,
            (std::vector<ScreenNotEntered>{
                {0, "Red Cross", 1, kAmount, "passed over: TurboTax went on to a later screen"}}));
  EXPECT_THAT(statuses(*h.sink),
              ElementsAre("0 starting", "0 completed", "1 starting", "1 skipped", "2 starting",
                          "2 completed", "3 starting", "1 starting", "3 failed"));
  const auto log = h.engine_log_without_waits();
  ASSERT_EQ(log.size(), 6u);
  EXPECT_EQ(log[4].rfind("WARN Recovery of skipped screen 'How much did you give?' failed: ", 0), 0u)
      << log[4];
}

TEST(Resync, ARecoveryTheTargetDoesNotAnswerEndsSayingSo) {
  // The skipped amount screen shows after all, and the target stops answering as it is taken up.
  Harness h(amount_comes_late());
  int amount_starts = 0;
  h.on("0 Red Cross 1 starting", [&] {
    if (++amount_starts == 2) h.desktop.world().start_busy(h.desktop.pid(), std::chrono::minutes(10));
  });
  const ExecutionResult result = h.run(guide_of({with_back_screen()}));
  EXPECT_EQ(result.error, std::string(driver::kNotRespondingError) +
                              " \u2014 waiting for 'Your charities and donations'");
}

TEST(Resync, SkipAheadIsAvertedWhenTheExpectedScreenAppearsDuringTheGrace) {
  // The name's Continue jumps to the list; the amount turns up a second into the grace wait.
  Harness h(sim::TargetBuilder()
                .frontmost()
                .screen(kName).text_field("Name of charity").button("Continue", kList)
                .screen(kAmount).text_field("Amount").button("Continue")
                .screen(kList).button("Add another charity", kName)
                .build());
  bool once = false;
  h.on("0 Red Cross 1 starting", [&] {
    if (!std::exchange(once, true)) h.clock.after(16s, [&] { h.show(kAmount); });
  });
  EXPECT_EQ(h.run(guide_of({donation("Red Cross", "250")})),
            (ExecutionResult{1, 0, 1, std::nullopt, std::nullopt, {}, {}, {}}));

  EXPECT_THAT(statuses(*h.sink), ElementsAre("0 starting", "0 completed", "1 starting",
                                             "1 starting", "1 completed", "2 starting",
                                             "2 completed"));
  EXPECT_THAT(
      h.engine_log_without_waits(),
      ElementsAre("INFO Skip-ahead candidate: 'Your charities and donations' \u2192 'Your "
                  "charities and donations', waiting 3s for 'How much did you give?'",
                  "INFO Skip-ahead: after 3s wait, heading='How much did you give?', "
                  "expected='How much did you give?'",
                  "INFO Skip-ahead averted \u2014 expected screen 'How much did you give?' "
                  "appeared after extended wait"));
}

TEST(Resync, MissingOptionalLastScreenIsSkippedAndTheCharitySucceeds) {
  Harness h(donation_flow().build());
  guide::Charity c = name_and_amount();
  c.screens.push_back(screen("Any uncommon situations?", {click()}));
  EXPECT_EQ(h.run(guide_of({c})), (ExecutionResult{1, 0, 1, std::nullopt, std::nullopt, {}, {}, {}}));
  EXPECT_THAT(statuses(*h.sink), ElementsAre("0 starting", "0 completed", "1 starting",
                                             "1 completed", "2 starting", "2 skipped"));
  EXPECT_THAT(h.engine_log_without_waits(),
              ElementsAre("INFO Skipping optional screen: 'Any uncommon situations?'"));
}

TEST(Resync, EndOfCharityHeadingAfterACompletedScreenFinishesTheCharity) {
  Harness h(donation_flow().build());
  guide::Charity c = name_and_amount();
  c.screens.push_back(screen(kBack, {click()}));
  c.screens.push_back(screen("Anything else to add?", {click()}));
  const std::string closed = "passed over: TurboTax was back on the charity list before it";
  EXPECT_EQ(h.run(guide_of({c})),
            (ExecutionResult{1, 0, 1, std::nullopt, std::nullopt,
                             {{0, "Red Cross", 2, kBack, closed},
                              {0, "Red Cross", 3, "Anything else to add?", closed}}, {}, {}}));
  EXPECT_THAT(statuses(*h.sink), ElementsAre("0 starting", "0 completed", "1 starting",
                                             "1 completed", "2 starting", "2 skipped",
                                             "3 skipped"));
  EXPECT_THAT(h.engine_log_without_waits(), ::testing::IsEmpty());
}

TEST(Resync, UnexpectedScreenFailsEvenWithAnEndOfCharityHeadingWhenNothingWasCompleted) {
  Harness h(sim::TargetBuilder()
                .frontmost()
                .screen("Deductions & Credits").button("Continue")
                .screen(kName).text_field("Name of charity").button("Continue")
                .build());
  const ExecutionResult result = h.run(guide_of({donation("Red Cross", "250")}));

  const std::string message =
      "TurboTax is on 'Deductions & Credits' but expected 'Tell us about the charity'. Make "
      "sure you're on the 'Let's enter your charities one at a time" + std::string(kUnexpectedAdvice);
  ASSERT_TRUE(result.debug_bundle_dir);
  EXPECT_EQ(result, (ExecutionResult{0, 1, 1, message, result.debug_bundle_dir, {}, {}, {}}));
  EXPECT_THAT(h.sink->briefs(),
              ElementsAre("0 Red Cross 0 starting | Enter the charity's name",
                          "0 Red Cross 0 failed | " + message));
  EXPECT_THAT(h.pressed_buttons(), ::testing::IsEmpty());
  EXPECT_THAT(h.engine_log(),
              ElementsAre("INFO wait_for_screen: waiting up to 15.0s for 'Tell us about the charity'",
                          "INFO wait_for_screen: at 0.0s heading='Deductions & Credits', "
                          "waiting for='Tell us about the charity'",
                          "WARN wait_for_screen: TIMEOUT after 15.0s (30 polls) waiting for 'Tell "
                          "us about the charity'",
                          ::testing::StartsWith("INFO Capturing debug bundle at ")));
}

}  // namespace
}  // namespace korvane::executor::testing

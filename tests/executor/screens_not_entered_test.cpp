// Which screens a run names as possibly not entered: the faults that let a charity go on with a
// screen's values missing, and their look-alikes that leave nothing missing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine_fixture.hpp"

namespace korvane::executor::testing {
namespace {

using ::testing::ElementsAre;

constexpr const char* kBack = "Did you get anything back?";
constexpr const char* kUncommon = "Any uncommon situations?";
constexpr const char* kPassedOver = "passed over: TurboTax went on to a later screen";

TEST(ScreensNotEntered, RaceThatIsNeverCaughtUpKeepsTheActionError) {
  Harness h(donation_flow().build());
  // The amount moves on to the list while it is being filled in, and never comes back.
  bool once = false;
  h.on("0 Red Cross 1 starting", [&] {
    if (!std::exchange(once, true)) h.clock.after(1ms, [&] { h.show(kList); });
  });
  const ExecutionResult result = h.run(guide_of({donation("Red Cross", "250")}));

  const std::string error = "AXTextField not found: 'Amount'. Available: []";
  EXPECT_EQ(result, (ExecutionResult{1, 0, 1, std::nullopt, std::nullopt,
                                     {{0, "Red Cross", 1, kAmount, error}}, {}, {}}));
  EXPECT_THAT(h.sink->briefs(),
              ElementsAre("0 Red Cross 0 starting | Enter the charity's name",
                          "0 Red Cross 0 completed", "0 Red Cross 1 starting",
                          "0 Red Cross 1 skipped | Screen raced past: " + error,
                          "0 Red Cross 1 starting", "0 Red Cross 1 skipped",
                          "0 Red Cross 2 starting", "0 Red Cross 2 completed"));
}

TEST(ScreensNotEntered, ScreenPassedOverBySkipAheadUnlessOptional) {
  struct Case {
    const char* name;
    const char* passed_over;  // the guide screen the target never shows, second of four
    std::vector<ScreenNotEntered> expected;
  };
  const Case cases[] = {
      {"required", kBack, {{0, "Red Cross", 1, kBack, kPassedOver}}},
      {"optional", kUncommon, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h(donation_flow().build());
    guide::Charity charity = donation("Red Cross", "250");
    charity.screens.insert(charity.screens.begin() + 1, screen(c.passed_over, {click()}));
    const ExecutionResult result = h.run(guide_of({charity}));

    EXPECT_EQ(result, (ExecutionResult{1, 0, 1, std::nullopt, std::nullopt, c.expected, {}, {}}));
    EXPECT_EQ(h.sink->briefs()[3], "0 Red Cross 1 skipped");
    EXPECT_EQ(h.visits()[1], "How much did you give? [Amount=250]");
  }
}

TEST(ScreensNotEntered, ButtonThatNeverTakesMattersOnlyOnTheCharitysLastScreen) {
  struct Case {
    const char* name;
    std::size_t stuck;  // the guide screen whose Continue never takes
    std::vector<ScreenNotEntered> expected;
  };
  const Case cases[] = {
      {"last screen", 1, {{0, "Red Cross", 1, kAmount, "the screen's button did not take"}}},
      // The next screen's wait notices a stuck earlier screen, and the run fails there instead.
      {"earlier screen", 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sim::TargetBuilder b;
    b.frontmost().screen(kName).text_field("Name of charity").button("Continue");
    if (c.stuck == 0) b.ignore_presses(1000);
    b.screen(kAmount).text_field("Amount").button("Continue");
    if (c.stuck == 1) b.ignore_presses(1000);
    b.screen(kList);
    Harness h(b.build());
    guide::Charity charity = donation("Red Cross", "250");
    charity.screens.pop_back();
    const ExecutionResult result = h.run(guide_of({charity}));

    EXPECT_EQ(result.screens_not_entered, c.expected);
    EXPECT_EQ(result.failed, c.stuck == 0 ? 1u : 0u);
  }
}

}  // namespace
}  // namespace korvane::executor::testing

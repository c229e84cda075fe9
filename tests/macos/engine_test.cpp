// The engine over the macOS back end, the stand-in and the simulated World: a resynchronisation
// story and the whole sample guide, each ending with nothing alive.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "executor/engine_fixture.hpp"
#include "mac_fixture.hpp"
#include "sim/sample_guide.hpp"

namespace korvane::macos {
namespace {

using executor::ExecutionResult;
using ::testing::ElementsAre;
using testing::nothing_alive;

// The engine's harness with the macOS back end in place of the desktop's accessibility and
// mouse, and the stand-in bound to its World.
struct MacEngine {
  explicit MacEngine(sim::TargetDef target)
      : harness(std::move(target), {&accessibility, &mouse}), binding(harness.desktop.world()) {}

  MacAccessibility accessibility;
  MacMouseEvents mouse;
  executor::testing::Harness harness;
  sim::frameworks::Binding binding;
};

TEST(MacEngine, RecoversWhenContinueDoesNotTake) {
  using namespace executor::testing;
  // The click of the actions and both page-advance retries do not take; the fourth does.
  MacEngine e(sim::TargetBuilder()
                  .frontmost()
                  .screen(kName).text_field("Name of charity").button("Continue").ignore_presses(3)
                  .screen(kAmount).text_field("Amount").button("Continue")
                  .screen(kList)
                  .build());
  guide::Charity charity = donation("Red Cross", "250");
  charity.screens.pop_back();
  EXPECT_EQ(e.harness.run(guide_of({charity})), (ExecutionResult{1, 0, 1, std::nullopt, std::nullopt, {}, {}, {}}));
  EXPECT_THAT(e.harness.engine_log_without_waits(),
              ElementsAre("WARN Page didn't advance after click on 'Tell us about the charity', retry 1/2",
                          "WARN Page didn't advance after click on 'Tell us about the charity', retry 2/2",
                          "WARN TT still on previous screen 'Tell us about the charity' \u2014 retrying "
                          "Continue before skip-ahead",
                          "INFO Recovered \u2014 TT advanced to 'How much did you give?'"));
  EXPECT_THAT(e.harness.visits(), ElementsAre("Tell us about the charity [Name of charity=Red Cross]",
                                              "How much did you give? [Amount=250]", kList));
  EXPECT_TRUE(nothing_alive(e.harness.desktop.world()));
}

TEST(MacEngine, PlaysTheWholeSampleGuideIntoItsMirror) {
  const guide::Guide g = sim::testing::sample_guide();
  MacEngine e(sim::mirror_target(g));
  const ExecutionResult result = e.harness.run(g);
  ASSERT_FALSE(result.error.has_value()) << *result.error;
  EXPECT_EQ(result.succeeded, 3u);

  const sim::Record r = e.harness.desktop.world().record();
  EXPECT_EQ(sim::testing::shown_headings(r), sim::testing::mirrored_headings(g))
      << "each screen once";
  ASSERT_GE(r.screens.size(), 8u);
  EXPECT_THAT(r.screens[0].popups, ElementsAre(std::pair<std::string, std::string>{"State", "Washington"}));
  EXPECT_THAT(r.screens[1].check_boxes,
              ElementsAre(std::pair<std::string, int>{"Items (such as clothing or furniture)", 1},
                          std::pair<std::string, int>{"Money (cash, check, or credit card)", 0}));
  EXPECT_THAT(r.screens[7].radios,
              ElementsAre(std::pair<std::string, int>{"Owned more than one year", 1},
                          std::pair<std::string, int>{"None of the above", 0}));
  for (const auto& b : r.buttons) EXPECT_FALSE(b.ignored) << b.title;
  EXPECT_TRUE(nothing_alive(e.harness.desktop.world()));
}

}  // namespace
}  // namespace korvane::macos

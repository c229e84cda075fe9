// The wait for a screen on its own, and the failure bundle on its own.
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "automation/macos_driver/macos_driver.hpp"
#include "engine_fixture.hpp"

namespace korvane::executor::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr const char* kInterstitial = "Enter the average trading price";

TEST(WaitForScreen, ZeroTimeOutReadsNothing) {
  Harness h(donation_flow().build());
  driver::MacOSDriver d(h.platform);
  ASSERT_TRUE(d.connect());
  const auto requests = h.desktop.world().counters().accessibility_requests;
  EXPECT_FALSE(wait_for_screen(d, kName, {}, 0));
  EXPECT_EQ(h.desktop.world().counters().accessibility_requests, requests);
  EXPECT_THAT(h.engine_log(),
              ElementsAre("INFO wait_for_screen: waiting up to 0.0s for 'Tell us about the charity'",
                          "WARN wait_for_screen: TIMEOUT after 0.0s (0 polls) waiting for 'Tell us "
                          "about the charity'"));
}

TEST(WaitForScreen, WrongScreenIsLoggedOnceAndUnmatchedInterstitialIsLeftAlone) {
  Harness h(sim::TargetBuilder().frontmost().interstitial().screen(kAmount).build());
  driver::MacOSDriver d(h.platform);
  ASSERT_TRUE(d.connect());
  // The guide has no screen for the interstitial, so nothing is done on it.
  const std::vector<guide::Screen> screens{screen(kAmount, {click()})};
  EXPECT_FALSE(wait_for_screen(d, kAmount, screens, 2.2));
  EXPECT_THAT(h.engine_log(),
              ElementsAre("INFO wait_for_screen: waiting up to 2.2s for 'How much did you give?'",
                          "INFO wait_for_screen: at 0.0s heading='Enter the average trading "
                          "price', waiting for='How much did you give?'",
                          "WARN wait_for_screen: TIMEOUT after 2.5s (5 polls) waiting for 'How "
                          "much did you give?'"));
  EXPECT_THAT(h.pressed_buttons(), IsEmpty());
}

TEST(WaitForScreen, InterstitialIsPerformedAgainWhileItStays) {
  // Its Continue does not take the first two times.
  auto def = sim::TargetBuilder().frontmost().interstitial().screen(kAmount).build();
  for (auto& e : def.screens[0].elements) {
    if (e.role == "AXButton") e.ignore_presses = 2;
  }
  Harness stubborn(def);
  driver::MacOSDriver d(stubborn.platform);
  ASSERT_TRUE(d.connect());
  const std::vector<guide::Screen> screens{
      screen(kAmount, {click()}),
      screen(kInterstitial, {type("Average trading price", "12.50"), click()})};
  EXPECT_TRUE(wait_for_screen(d, kAmount, screens, 15));
  std::size_t handled = 0;
  for (const auto& line : stubborn.engine_log()) {
    if (line == "INFO wait_for_screen: handling interstitial 'Enter the average trading price' "
                "(guide screen 1)") {
      ++handled;
    }
  }
  EXPECT_EQ(handled, 3u);
  EXPECT_THAT(stubborn.pressed_buttons(),
              ElementsAre("Enter the average trading price: Continue (ignored)",
                          "Enter the average trading price: Continue (ignored)",
                          "Enter the average trading price: Continue"));
}

TEST(FailureBundle, WritesErrorAndContextUnchangedUnderTheEpochStamp) {
  Harness h(donation_flow().build());
  driver::MacOSDriver d(h.platform);
  const auto wall = std::chrono::system_clock::time_point(std::chrono::seconds(1770001234)) +
                    std::chrono::milliseconds(999);
  h.clock.wall_override = wall;

  const auto dir = capture_failure_bundle(d, "first line\nsecond line", "");
  const auto expected_dir = h.bundle_base() / "1770001234";
  ASSERT_EQ(dir, expected_dir.string());
  EXPECT_EQ(h.bundle_text(ExecutionResult{0, 0, 0, std::nullopt, dir, {}, {}, {}}),
            "Error: first line\nsecond line\n\nContext:\n\n\n"
            "(macOS capture is text-only; full UIA dump is Windows-only.)\n");
  std::vector<std::string> entries;
  for (const auto& e : std::filesystem::directory_iterator(expected_dir)) {
    entries.push_back(e.path().filename().string());
  }
  EXPECT_THAT(entries, ElementsAre("error.txt"));
  EXPECT_THAT(h.engine_log(),
              ElementsAre("INFO Capturing debug bundle at " + expected_dir.string() +
                          " (this may take a few seconds if TT is sluggish)"));

  // Before the epoch the stamp is "unknown".
  h.clock.wall_override = std::chrono::system_clock::time_point(std::chrono::seconds(-5));
  EXPECT_EQ(capture_failure_bundle(d, "e", "c"), (h.bundle_base() / "unknown").string());

  // Without an executable path there is nowhere to put it, and nothing is logged.
  h.desktop.set_executable_path(std::nullopt);
  EXPECT_EQ(capture_failure_bundle(d, "e", "c"), std::nullopt);
  EXPECT_EQ(h.engine_log().size(), 2u);
}

TEST(FailureBundle, UnwritableExecutableDirectoryLeavesTheOutcomeAloneAndWarns) {
  Harness h(donation_flow().build());
  // Nothing can be made under a plain file, whoever runs the test.
  const auto blocker = h.exe_dir() / "not-a-directory";
  std::ofstream(blocker) << "x";
  h.desktop.set_executable_path(blocker / "korvane");
  h.clock.wall_override = std::chrono::system_clock::time_point(std::chrono::seconds(1770000000));
  h.cancel = true;
  const ExecutionResult result = h.run(guide_of({donation("Red Cross", "250")}));

  EXPECT_EQ(result, (ExecutionResult{0, 0, 1, "Automation stopped by user", std::nullopt, {}, {}, {}}));
  const std::string dir = (blocker / "debug-bundles" / "1770000000").string();
  EXPECT_THAT(h.engine_log(),
              ElementsAre("INFO Capturing debug bundle at " + dir +
                              " (this may take a few seconds if TT is sluggish)",
                          ::testing::StartsWith("WARN capture_failure_bundle failed: Cannot "
                                                "create bundle dir '" + dir + "': ")));
}

}  // namespace
}  // namespace korvane::executor::testing

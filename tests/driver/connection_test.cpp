#include <gtest/gtest.h>

#include "automation/macos_driver/macos_driver.hpp"
#include "fixtures.hpp"

namespace korvane::driver {
namespace {

using testing::Bench;
using testing::exited;
using testing::milliseconds;

sim::TargetDef one_screen() {
  return sim::TargetBuilder().pid(4312).screen("Start").button("Continue").build();
}

struct PgrepCase {
  std::string output;
  std::optional<std::int32_t> pid;
};

TEST(Connect, ReadsTheFirstLineOfPgrep) {
  const PgrepCase cases[] = {
      {"4312\n5120\n", 4312},
      {"\n4312\n", std::nullopt},  // the first line is empty
      {" 4312 \r\n", 4312},
      {"4312", 4312},
      {"+77\n", 77},
      {"-5\n", -5},
      {"2147483647\n", 2147483647},
      {"-2147483648\n", -2147483648},
      {"2147483648\n", std::nullopt},
      {"99999999999999999999\n", std::nullopt},
      {"+\n", std::nullopt},
      {"-\n", std::nullopt},
      {"+-5\n", std::nullopt},
      {"4312abc\n", std::nullopt},
      {"43 12\n", std::nullopt},
      {"\xC2\xA0" "4312\xE2\x80\x83\n", 4312},  // Unicode white space is trimmed too
      {"\xEF\xBC\x94\n", std::nullopt},            // a full-width digit is not an ASCII digit
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    Bench bench(one_screen());
    bench.processes.handlers["pgrep"] = [&](const auto& args, const auto&) {
      EXPECT_EQ(args, (std::vector<std::string>{"-f", "TurboTax"}));
      return Result<platform::RunOutput>(exited(c.pid ? 0 : 1, c.output));
    };
    MacOSDriver driver(bench.platform);
    testing::LogLines logs;
    auto r = driver.connect();
    if (c.pid) {
      ASSERT_TRUE(r) << c.output << ": " << r.error();
      EXPECT_EQ(driver.pid(), c.pid);
      EXPECT_EQ(logs.lines(),
                std::vector<std::string>{fmt::format(
                    "[INFO] korvane_lib::automation::macos_driver: "
                    "Connected to TurboTax Desktop (PID {})",
                    *c.pid)});
    } else {
      ASSERT_FALSE(r) << c.output;
      EXPECT_EQ(r.error().message, "TurboTax Desktop is not running");
      EXPECT_FALSE(driver.pid());
      EXPECT_TRUE(logs.lines().empty());
    }
  }
}

TEST(Connect, FindsTheSimulatedTargetAndKeepsThePidOnALaterFailure) {
  Bench bench(one_screen());
  MacOSDriver driver(bench.platform);
  ASSERT_TRUE(driver.connect());
  EXPECT_EQ(driver.pid(), 4312);

  bench.desktop.world().quit(4312);
  auto r = driver.connect();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "TurboTax Desktop is not running");
  EXPECT_EQ(driver.pid(), 4312);
}

TEST(Connect, ReportsAPgrepThatCannotStart) {
  Bench bench(one_screen());
  bench.processes.handlers["pgrep"] = [](const auto&, const auto&) {
    return Result<platform::RunOutput>(fail("No such file or directory"));
  };
  MacOSDriver driver(bench.platform);
  auto r = driver.connect();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Failed to run pgrep: No such file or directory");
}

TEST(Activate, NeedsAConnectionAndRunsNoToolWithout) {
  Bench bench(one_screen());
  MacOSDriver driver(bench.platform);
  auto r = driver.activate();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Not connected");
  EXPECT_TRUE(bench.processes.calls.empty());
  EXPECT_TRUE(bench.clock.pauses.empty());
}

TEST(Activate, BringsTheTargetToTheFrontThenPauses) {
  Bench bench(one_screen());
  bench.desktop.world().send_to_back();
  MacOSDriver driver(bench.platform);
  ASSERT_TRUE(driver.connect());
  ASSERT_TRUE(driver.activate());
  EXPECT_EQ(bench.desktop.world().frontmost(), 4312);
  const auto record = bench.desktop.world().record();
  ASSERT_EQ(record.scripts.size(), 1u);
  EXPECT_EQ(record.scripts[0].script,
            "tell application \"System Events\" to set frontmost of (first process whose unix id "
            "is 4312) to true");
  EXPECT_EQ(bench.clock.pauses, std::vector<milliseconds>{milliseconds(300)});
  EXPECT_EQ(activate_script(-7),
            "tell application \"System Events\" to set frontmost of (first process whose unix id "
            "is -7) to true");
}

TEST(RunApplescript, PassesTheScriptAsOneArgumentAndReportsFailures) {
  Bench bench(one_screen());
  MacOSDriver driver(bench.platform);
  std::vector<std::string> seen;
  int mode = 0;
  bench.processes.handlers["osascript"] = [&](const auto& args, const auto&) {
    seen = args;
    switch (mode) {
      case 0: return Result<platform::RunOutput>(exited(0, "ignored output"));
      case 1: return Result<platform::RunOutput>(exited(1, "", "execution error: no\xFF (-1)\n"));
      case 2: {
        platform::RunOutput o;
        o.status.exited = false;
        o.status.signal = 9;
        return Result<platform::RunOutput>(o);
      }
      default: return Result<platform::RunOutput>(fail("Permission denied"));
    }
  };
  ASSERT_TRUE(driver.run_applescript("say \"hi\"; `rm -rf`"));
  EXPECT_EQ(seen, (std::vector<std::string>{"-e", "say \"hi\"; `rm -rf`"}));

  mode = 1;  // standard error kept untrimmed, invalid bytes replaced
  EXPECT_EQ(driver.run_applescript("x").error().message,
            "AppleScript error: execution error: no\xEF\xBF\xBD (-1)\n");
  mode = 2;  // ended by a signal
  EXPECT_EQ(driver.run_applescript("x").error().message, "AppleScript error: ");
  mode = 3;
  EXPECT_EQ(driver.run_applescript("x").error().message, "osascript failed: Permission denied");
}

TEST(RunApplescript, ActivateFailsAtOnceWithTheScriptError) {
  Bench bench(one_screen());
  MacOSDriver driver(bench.platform);
  ASSERT_TRUE(driver.connect());
  bench.processes.handlers["osascript"] = [](const auto&, const auto&) {
    return Result<platform::RunOutput>(exited(1, "", "System Events got an error\n"));
  };
  EXPECT_EQ(driver.activate().error().message, "AppleScript error: System Events got an error\n");
  EXPECT_TRUE(bench.clock.pauses.empty());
}

TEST(Permission, OnlyTheRequestPrompts) {
  sim::DesktopDef def;
  def.trusted = false;
  sim::Desktop desktop(def);
  EXPECT_FALSE(check_permission(desktop.accessibility()));
  EXPECT_EQ(desktop.world().counters().permission_prompts, 0u);
  EXPECT_FALSE(request_permission(desktop.accessibility()));
  EXPECT_EQ(desktop.world().counters().permission_prompts, 1u);
  desktop.world().set_trusted(true);
  EXPECT_TRUE(check_permission(desktop.accessibility()));
  EXPECT_TRUE(request_permission(desktop.accessibility()));
}

}  // namespace
}  // namespace korvane::driver

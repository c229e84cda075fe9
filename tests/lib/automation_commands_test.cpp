// The run and stop commands around the engine.
#include <gtest/gtest.h>

#include "command_fixture.hpp"
#include "lib/automation_runner.hpp"
#include "lib/cancel_flag.hpp"

#include <future>
#include "support/json_text.hpp"
#include "support/log_capture.hpp"

namespace korvane {
namespace {

const char* kGuide =
    R"({"version":"1","year":2025,"generatedAt":"t","totalCharities":1,"totalScreens":1,)"
    R"("totalValue":5,"charities":[{"charityName":"Food Bank","screens":[)"
    R"({"screenName":"Let's enter your charities one at a time","actions":[)"
    R"({"type":"type","fieldLabel":"Name of charity","value":"Food Bank"},)"
    R"({"type":"click","target":"Continue"}]}]}]})";

sim::TargetDef one_screen_target() {
  return sim::TargetBuilder()
      .frontmost()
      .screen("Let's enter your charities one at a time")
      .text_field("Name of charity")
      .button("Continue")
      .screen("Your charities and donations")
      .build();
}

std::string run_args(const std::string& selection) {
  return std::string(R"({"json":)") + json::quote(kGuide) + R"(,"selectedCharities":)" +
         selection + "}";
}

// The answer says whether a run was asked to stop; the flag is set and the line logged either
// way (another process's run is in run_lock_test).
TEST(StopAutomation, SetsTheFlagLogsAndSaysWhetherARunWasAsked) {
  log::LogCapture capture;
  testing::CommandFixture f;
  lib::CANCEL_FLAG.store(false);
  auto none = f.call("stop_automation");
  ASSERT_TRUE(none.answer && none.answer->has_value());
  EXPECT_EQ(**none.answer, "false");
  EXPECT_TRUE(lib::CANCEL_FLAG.load());
  EXPECT_EQ(capture.lines(),
            std::vector<std::string>{"[INFO] korvane_lib: Automation stop requested"});

  // A run of this process going on.
  std::promise<void> release;
  auto gate = release.get_future().share();
  std::promise<void> ended;
  ASSERT_TRUE(lib::automation_runner().start([gate] { gate.wait(); return std::string("{}"); },
                                             [&](Result<std::string>) { ended.set_value(); }));
  auto running = f.call("stop_automation");
  release.set_value();
  ended.get_future().wait();
  lib::automation_runner().join();
  ASSERT_TRUE(running.answer && running.answer->has_value());
  EXPECT_EQ(**running.answer, "true");
}

TEST(RunAutomation, RefusesBadInputBeforeTouchingTheFlagOrTheTarget) {
  testing::CommandFixture f(one_screen_target());
  lib::CANCEL_FLAG.store(true);
  auto bad_json = f.call("run_automation", R"({"json":"{"})");
  ASSERT_TRUE(bad_json.answer && !bad_json.answer->has_value());
  EXPECT_TRUE(bad_json.answer->error().starts_with("Invalid guide JSON: ")) << bad_json.answer->error();

  auto bad_position = f.call("run_automation", run_args("[0, 1]"));
  ASSERT_TRUE(bad_position.answer && !bad_position.answer->has_value());
  EXPECT_EQ(bad_position.answer->error(), "Selected charity 1 is not in the guide (it has 1 charities)");

  auto twice = f.call("run_automation", run_args("[0, 0]"));
  ASSERT_TRUE(twice.answer && !twice.answer->has_value());
  EXPECT_EQ(twice.answer->error(), "Selected charity 0 appears more than once in the selection");

  EXPECT_EQ(f.call("run_automation", run_args("[-1]")).outcome.refusal,
            lib::Refusal::InvalidArguments);
  EXPECT_TRUE(lib::CANCEL_FLAG.load());  // left as it was
  EXPECT_TRUE(f.desktop.world().record().scripts.empty());
  EXPECT_TRUE(f.sink->events.empty());
}

TEST(RunAutomation, ClearsAStaleStopAndAnswersWithTheResult) {
  testing::CommandFixture f(one_screen_target());
  lib::CANCEL_FLAG.store(true);  // left over from an earlier stop
  auto call = f.call("run_automation", run_args("null"));
  ASSERT_TRUE(call.answer && call.answer->has_value()) << call.answer->error();
  EXPECT_TRUE((**call.answer)
                  .starts_with(R"({"succeeded":1,"failed":0,"total":1,"error":null,)"
                               R"("debugBundleDir":null,"screensNotEntered":[],)"
                               R"("charitiesEntered":[{"charityIndex":0,"guideIndex":0,)"))
      << **call.answer;
  ASSERT_EQ(f.sink->events.size(), 2u);
  EXPECT_EQ(f.sink->events[0].first, "automation-progress");
  EXPECT_TRUE(f.sink->events[1].second.starts_with(
      R"({"charityIndex":0,"charityName":"Food Bank","screenIndex":0,)"
      R"("screenName":"Let's enter your charities one at a time","totalCharities":1,)"
      R"("totalScreens":1,"status":"completed","message":null,"entries":[{)"))
      << f.sink->events[1].second;
  EXPECT_EQ(f.desktop.world().record().screens.at(0).fields.at(0).second, "Food Bank");

  // An empty selection enters nothing but still answers a result.
  auto none = f.call("run_automation", run_args("[]"));
  ASSERT_TRUE(none.answer && none.answer->has_value());
  EXPECT_EQ(**none.answer, R"({"succeeded":0,"failed":0,"total":0,"error":null,"debugBundleDir":null,)"
                           R"("screensNotEntered":[],"charitiesEntered":[],"entries":[]})");
}

TEST(AutomationRunner, RunsOneJobAtATimeAndReportsAnEscapedFault) {
  lib::AutomationRunner runner;
  std::promise<void> release;
  auto gate = release.get_future().share();
  std::promise<Result<std::string>> first;
  ASSERT_TRUE(runner.start([gate] { gate.wait(); return std::string("{}"); },
                           [&](Result<std::string> r) { first.set_value(std::move(r)); }));
  auto second = runner.start([] { return std::string("{}"); }, [](Result<std::string>) {});
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error(), "An automation run is already in progress");
  release.set_value();
  EXPECT_EQ(*first.get_future().get(), "{}");
  runner.join();

  std::promise<Result<std::string>> faulty;
  ASSERT_TRUE(runner.start([]() -> std::string { throw std::runtime_error("boom"); },
                           [&](Result<std::string> r) { faulty.set_value(std::move(r)); }));
  EXPECT_EQ(faulty.get_future().get().error(), "Automation thread failed: boom");
}

}  // namespace
}  // namespace korvane

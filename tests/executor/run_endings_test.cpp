// How a run ends when the target quits under it, and what it can honestly say of values it
// could not check. (What a run leaves on the user's pasteboard: pasteboard_test.cpp.)
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "engine_fixture.hpp"
#include "sim/sample_guide.hpp"

namespace korvane::executor::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

const guide::Guide kTwo = guide_of({donation("Red Cross", "250"), donation("Food Bank", "75")});

// Counts the tool runs of one program, and can quit the target at the n-th.
class QuitOnTool final : public platform::Processes {
 public:
  QuitOnTool(platform::Processes& inner, sim::World& world) : inner_(inner), world_(world) {}
  Result<platform::RunOutput> run(const std::string& program, const std::vector<std::string>& args,
                                  const platform::RunOptions& options) override {
    if (program == tool && ++seen == at) world_.quit(world_.running_pids().front());
    return inner_.run(program, args, options);
  }
  Result<> start(const std::string& program, const std::vector<std::string>& args,
                 const std::optional<std::filesystem::path>& dir) override {
    return inner_.start(program, args, dir);
  }
  bool is_running(std::int32_t pid) override { return inner_.is_running(pid); }
  std::string tool;
  int at = 0;
  int seen = 0;

 private:
  platform::Processes& inner_;
  sim::World& world_;
};

TEST(TargetQuits, TheRunEndsAtOnceSayingWhereItWas) {
  struct Case {
    const char* when;
    std::function<void(Harness&, QuitOnTool&)> arrange;
    std::size_t charity;  // where the run was: the screen failed...
    std::size_t screen;
  };
  const auto quit = [](Harness& h) { h.desktop.world().quit(h.desktop.pid()); };
  const Case cases[] = {
      {"while reading the screen",
       [&](Harness& h, QuitOnTool&) { h.on("0 Red Cross 1 starting", [&] { quit(h); }); }, 0, 1},
      {"while typing", [](Harness&, QuitOnTool& tools) { tools.tool = "pbcopy", tools.at = 3; }, 1,
       0},
      {"between screens",
       [&](Harness& h, QuitOnTool&) { h.on("1 Food Bank 0 completed", [&] { quit(h); }); }, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.when);
    Harness h(donation_flow().build());
    QuitOnTool tools(h.desktop.processes(), h.desktop.world());
    platform::Platform platform{h.platform.accessibility, h.platform.mouse, tools, h.clock,
                                h.platform.paths, h.platform.own_window,
                                h.platform.pasteboard};
    c.arrange(h, tools);
    const ExecutionResult result = execute_guide(kTwo, std::nullopt, h.cancel, h.sink, platform);

    const auto& charity = kTwo.charities[c.charity];
    const std::string error = "TurboTax quit during the run \u2014 it was on '" +
                              charity.screens[c.screen].screen_name + "' of '" +
                              charity.charity_name + "'";
    ASSERT_EQ(result.error, std::optional<std::string>(error));
    EXPECT_EQ(result.failed, 1u);
    EXPECT_EQ(result.succeeded, c.charity);
    ASSERT_TRUE(result.debug_bundle_dir) << "a bundle is left as for any failure";
    EXPECT_THAT(h.bundle_text(result), HasSubstr(error));
    EXPECT_EQ(h.sink->briefs().back(),
              std::to_string(c.charity) + " " + charity.charity_name + " " +
                  std::to_string(c.screen) + " failed | " + error);
    // Everything after the screen it was on is named, as never reached.
    std::vector<ScreenNotEntered> unreached;
    for (std::size_t p = c.charity; p < kTwo.charities.size(); ++p) {
      const auto& later = kTwo.charities[p];
      for (std::size_t s = p == c.charity ? c.screen + 1 : 0; s < later.screens.size(); ++s) {
        unreached.push_back({p, later.charity_name, s, later.screens[s].screen_name,
                             "not reached: TurboTax quit during the run"});
      }
    }
    EXPECT_EQ(result.screens_not_entered, unreached);
    // Only the charities finished before the quit count as entered; never the one it was in.
    std::vector<std::string> entered;
    for (const auto& e : result.charities_entered) entered.push_back(e.charity_name);
    std::vector<std::string> finished;
    for (std::size_t p = 0; p < c.charity; ++p) finished.push_back(kTwo.charities[p].charity_name);
    EXPECT_EQ(entered, finished);
    EXPECT_EQ(h.desktop.world().counters().live_references, 0);
  }
}

TEST(TargetQuits, TheQuitIsNoticedWithinTwoSecondsWhateverTheRunWasDoing) {
  const auto g = sim::testing::sample_guide();
  auto mirror = [&](std::optional<std::chrono::milliseconds> quit_after) {
    sim::MirrorOptions options;
    options.frontmost = true;
    options.quit_after = quit_after;
    return sim::mirror_target(g, options);
  };
  Harness clean(mirror(std::nullopt));
  const auto start = clean.clock.now();
  ASSERT_FALSE(clean.run(g).error.has_value());
  const auto whole = std::chrono::duration_cast<std::chrono::milliseconds>(clean.clock.now() - start);

  // Quits at points all through a run: typing, pressing, waiting, reading, between charities.
  for (auto at = std::chrono::milliseconds(300); at < whole; at += std::chrono::milliseconds(1700)) {
    SCOPED_TRACE(at.count());
    Harness h(mirror(at));
    const auto began = h.clock.now();
    const ExecutionResult result = h.run(g);
    ASSERT_TRUE(result.error.has_value());
    EXPECT_THAT(*result.error, ::testing::StartsWith("TurboTax quit during the run \u2014 it was on '"));
    EXPECT_LE(h.clock.now() - began, at + std::chrono::seconds(2));
    EXPECT_EQ(h.desktop.world().counters().live_references, 0);
  }
}

// Moves the target on to a screen of its own accord at the n-th Tab keystroke: the moment the
// last value of a screen has been typed and is about to be checked.
class MoveOnAtTab final : public platform::Processes {
 public:
  MoveOnAtTab(platform::Processes& inner, Harness& h, int at, std::string to)
      : inner_(inner), h_(h), at_(at), to_(std::move(to)) {}
  Result<platform::RunOutput> run(const std::string& program, const std::vector<std::string>& args,
                                  const platform::RunOptions& options) override {
    auto out = inner_.run(program, args, options);
    if (program == "osascript" && args.size() == 2 && args[1].find("keystroke tab") != std::string::npos &&
        ++tabs_ == at_) {
      h_.show(to_);
    }
    return out;
  }
  Result<> start(const std::string& program, const std::vector<std::string>& args,
                 const std::optional<std::filesystem::path>& dir) override {
    return inner_.start(program, args, dir);
  }
  bool is_running(std::int32_t pid) override { return inner_.is_running(pid); }

 private:
  platform::Processes& inner_;
  Harness& h_;
  int at_;
  std::string to_;
  int tabs_ = 0;
};

TEST(LedgerReasons, ValuesTypedButNeverCheckedAreNotCalledWrong) {
  // The amount screen moves on by itself right after its value was typed: the value may well be
  // in, but nobody saw it there. A value seen wrong keeps its own reason (other tests).
  Harness h(donation_flow().build());
  MoveOnAtTab tools(h.desktop.processes(), h, 2, kList);
  platform::Platform platform{h.platform.accessibility, h.platform.mouse, tools, h.clock,
                              h.platform.paths, h.platform.own_window,
                                h.platform.pasteboard};
  const ExecutionResult result =
      execute_guide(guide_of({donation("Red Cross", "250")}), std::nullopt, h.cancel, h.sink, platform);
  ASSERT_FALSE(result.error.has_value()) << *result.error;
  EXPECT_EQ(result.screens_not_entered,
            (std::vector<ScreenNotEntered>{
                {0, "Red Cross", 1, kAmount,
                 "not verified: TurboTax moved on before the values could be checked"}}));
  EXPECT_THAT(h.sink->briefs(),
              ::testing::Contains(::testing::StartsWith(
                  "0 Red Cross 1 skipped | Screen raced past: Data entry verification failed")));
}

}  // namespace
}  // namespace korvane::executor::testing

// The rehearsal's command line, and the plan a scenario brings with it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "options.hpp"

namespace korvane::rehearsal {
namespace {

using namespace std::chrono_literals;

const std::string kGuide = std::string(KORVANE_TEST_SOURCE_DIR) + "/sim/guides/sample-guide.json";

TEST(RehearsalOptions, ReadsEveryOption) {
  auto o = parse_options({"--mirror", kGuide, "--record", "r.json", "--ready", "ready", "--frame", "10,20,800,600",
                          "--page-busy", "1:0.5:3", "--page-busy", "2:0:1", "--app-busy", "2:0.25:3",
                          "--page-busy-at", "4:1", "--app-busy-at", "5:2", "--quit-screen", "4:1",
                          "--quit-after", "60"});
  ASSERT_TRUE(o) << o.error();
  EXPECT_EQ(o->record, "r.json");
  EXPECT_EQ(o->ready, "ready");
  ASSERT_TRUE(o->frame);
  EXPECT_EQ(o->frame->origin.x, 10);
  EXPECT_EQ(o->frame->size.height, 600);
  ASSERT_EQ(o->plan.page_busy.size(), 2u);
  EXPECT_EQ(o->plan.page_busy[0].screen, 1u);
  EXPECT_EQ(o->plan.page_busy[0].spell.after, 500ms);
  EXPECT_EQ(o->plan.page_busy[0].spell.length, 3s);
  ASSERT_EQ(o->plan.app_busy.size(), 1u);
  EXPECT_EQ(o->plan.app_busy[0].spell.after, 250ms);
  EXPECT_EQ(o->plan.page_busy_at.at(0).after, 4s);
  EXPECT_EQ(o->plan.app_busy_at.at(0).length, 2s);
  ASSERT_TRUE(o->plan.quit_screen);
  EXPECT_EQ(o->plan.quit_screen->screen, 4u);
  EXPECT_EQ(o->plan.quit_screen->after, 1s);
  EXPECT_EQ(o->plan.quit_after, 60s);
}

TEST(RehearsalOptions, RefusesWhatItCannotPlay) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--mirror", kGuide, "--scenario", "s.json"},
      {"--mirror"},
      {"--mirror", kGuide, "--page-busy", "1:3"},
      {"--mirror", kGuide, "--app-busy", "x:0:3"},
      {"--mirror", kGuide, "--page-busy-at", "-1:3"},
      {"--mirror", kGuide, "--quit-screen", "4"},
      {"--mirror", kGuide, "--quit-after", "inf"},
      {"--mirror", kGuide, "--frame", "1,2,3"},
      {"--mirror", kGuide, "--busy-screen", "1:0:3"},
  };
  for (const auto& args : cases) {
    std::string line;
    for (const auto& a : args) line += a + " ";
    EXPECT_FALSE(parse_options(args)) << line;
  }
}

TEST(RehearsalOptions, AScenarioBringsItsBusySpellsAndQuit) {
  const auto dir = std::filesystem::temp_directory_path() / ("rehearsal-options-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto file = dir / "s.json";
  std::ofstream(file) << R"({"targets": [{"busy": [{"afterSeconds": 1, "seconds": 2}], "quitAfterSeconds": 30, "screens": [
      {"heading": "One", "elements": [{"button": "Continue"}]},
      {"heading": "Two", "busy": {"afterSeconds": 0.5, "seconds": 4}, "elements": []}]}]})";
  auto o = parse_options({"--scenario", file.string()});
  ASSERT_TRUE(o) << o.error();
  auto r = load_rehearsal(*o);
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->target.screens.size(), 2u);
  ASSERT_EQ(r->plan.app_busy_at.size(), 1u);
  EXPECT_EQ(r->plan.app_busy_at[0].length, 2s);
  ASSERT_EQ(r->plan.app_busy.size(), 1u);
  EXPECT_EQ(r->plan.app_busy[0].screen, 1u);
  EXPECT_EQ(r->plan.app_busy[0].spell.length, 4s);
  EXPECT_EQ(r->plan.quit_after, 30s);

  auto missing = load_rehearsal(*parse_options({"--mirror", "/nonexistent/guide.json"}));
  EXPECT_FALSE(missing);
}

}  // namespace
}  // namespace korvane::rehearsal

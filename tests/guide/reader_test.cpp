// Reading valid guides: what lands in the model.
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "automation/guide/guide.hpp"
#include "guide_fixtures.hpp"

namespace korvane::guide {
namespace {

using testing::guide_with_charities;
using testing::minimal_guide;
using testing::minimal_with_line;

Guide read_ok(const std::string& text) {
  Result<Guide> guide = read_guide(text);
  EXPECT_TRUE(guide.has_value()) << (guide ? "" : guide.error()) << "\n" << text;
  return guide ? *guide : Guide{};
}

TEST(GuideReader, ReadsTheMinimalGuide) {
  Guide g = read_ok(minimal_guide());
  EXPECT_EQ(g.version, "1");
  EXPECT_EQ(g.year, 2025u);
  EXPECT_EQ(g.generated_at, "t");
  EXPECT_EQ(g.total_charities, 0u);
  EXPECT_EQ(g.total_screens, 0u);
  EXPECT_EQ(g.total_value, 0.0);
  EXPECT_TRUE(g.charities.empty());
}

TEST(GuideReader, ReadsTheSampleGuide) {
  Guide g = read_ok(testing::sample_guide_text());
  EXPECT_EQ(g.version, "2.4.1");
  EXPECT_EQ(g.year, 2025u);
  EXPECT_EQ(g.generated_at, "2026-02-03T18:22:41Z");
  EXPECT_EQ(g.total_charities, 3u);
  EXPECT_EQ(g.total_screens, 15u);
  EXPECT_EQ(g.total_value, 2430.5);
  ASSERT_EQ(g.charities.size(), 3u);

  const Charity& first = g.charities[0];
  EXPECT_EQ(first.charity_name, "Goodwill Industries of the Pacific Northwest");
  EXPECT_EQ(first.charity_id, "chr_8f2a1c");
  ASSERT_EQ(first.screens.size(), 3u);
  EXPECT_EQ(first.screens[0].screen_name, "Let's enter your charities one at a time");
  EXPECT_FALSE(first.screens[0].notes.has_value());
  EXPECT_EQ(first.screens[1].notes, "Items only");

  const std::vector<Action>& actions = first.screens[0].actions;
  ASSERT_EQ(actions.size(), 6u);
  EXPECT_EQ(actions[3].type, ActionType::Select);
  EXPECT_EQ(actions[3].field_label, "State");
  EXPECT_EQ(actions[3].value, "WA");
  EXPECT_FALSE(actions[3].target.has_value());
  EXPECT_EQ(actions[5].type, ActionType::Click);
  EXPECT_FALSE(actions[5].field_label.has_value());
  EXPECT_FALSE(actions[5].value.has_value());
  EXPECT_EQ(actions[5].target, "Continue");

  std::size_t screens = 0;
  for (const Charity& c : g.charities) screens += c.screens.size();
  EXPECT_EQ(screens, 15u);
}

TEST(GuideReader, OptionalTextsNullAbsentOrEmpty) {
  Guide g = read_ok(guide_with_charities(R"([
    {"charityName": "a", "charityId": null, "screens": []},
    {"charityName": "b", "screens": [{"screenName": "s", "actions": []}]},
    {"charityName": "c", "charityId": "", "screens": [
      {"screenName": "s", "notes": null, "actions": [{"type": "click"}]}]}
  ])"));
  ASSERT_EQ(g.charities.size(), 3u);
  EXPECT_FALSE(g.charities[0].charity_id.has_value());
  EXPECT_FALSE(g.charities[1].charity_id.has_value());
  EXPECT_FALSE(g.charities[1].screens[0].notes.has_value());
  EXPECT_TRUE(g.charities[1].screens[0].actions.empty());
  EXPECT_EQ(g.charities[2].charity_id, std::optional<std::string>(""));  // empty is a text
  const Action& a = g.charities[2].screens[0].actions[0];
  EXPECT_FALSE(a.field_label || a.value || a.target);
  EXPECT_FALSE(g.charities[2].screens[0].notes.has_value());
}

TEST(GuideReader, EveryActionKindByItsJsonName) {
  Guide g = read_ok(guide_with_charities(R"([{"charityName": "c", "screens": [
    {"screenName": "s", "actions": [{"type": "type"}, {"type": "click"}, {"type": "select"},
      {"type": "check"}, {"type": "uncheck"}, {"type": "radio"}]}]}])"));
  const auto& actions = g.charities.at(0).screens.at(0).actions;
  const ActionType expected[] = {ActionType::Type,  ActionType::Click,   ActionType::Select,
                                 ActionType::Check, ActionType::Uncheck, ActionType::Radio};
  ASSERT_EQ(actions.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(actions[i].type, expected[i]);
}

TEST(GuideReader, UnknownKeysAreSkippedWithTheirValues) {
  Guide g = read_ok(R"({"exporter": {"name": "x", "list": [1, [2, {"deep": null}]], "n": -1.5e3},
    "version": "1", "year": 2025, "generatedAt": "t", "totalCharities": 0, "totalScreens": 0,
    "totalValue": 0, "Version": 5, "charities": [{"charityName": "c", "extra": [], "screens": [
      {"screenName": "s", "actions": [{"type": "type", "delay": 3, "value": "v", "meta": {}}]}]}],
    "footer": "bye"})");
  ASSERT_EQ(g.charities.size(), 1u);
  EXPECT_EQ(g.version, "1");  // keys are case-sensitive: "Version" is just unknown
  EXPECT_EQ(g.charities[0].screens[0].actions[0].value, "v");
}

TEST(GuideReader, NumberRanges) {
  const struct {
    std::size_t line;
    std::string text;
  } cases[] = {
      {3, R"("year": 0,)"},
      {3, R"("year": 4294967295,)"},
      {5, R"("totalCharities": 18446744073709551615,)"},
      {6, R"("totalScreens": -0,)"},
  };
  for (const auto& c : cases) read_ok(minimal_with_line(c.line, c.text));
  EXPECT_EQ(read_ok(minimal_with_line(3, R"("year": 4294967295,)")).year, 4294967295u);
  EXPECT_EQ(read_ok(minimal_with_line(5, R"("totalCharities": 18446744073709551615,)"))
                .total_charities,
            std::numeric_limits<std::uint64_t>::max());
}

TEST(GuideReader, TotalValueTakesAnyJsonNumber) {
  const struct {
    const char* text;
    double value;
  } cases[] = {
      {"2430", 2430.0},
      {"2430.5", 2430.5},
      {"-0.25", -0.25},
      {"1e3", 1000.0},
      {"2.5E-2", 0.025},
      {"0.1", 0.1},
      {"123456789012345678901234567890", 1.2345678901234568e29},  // beyond 64 bits
      {"9007199254740993", 9007199254740992.0},                   // rounds to nearest even
      {"1e-400", 0.0},                                            // underflows to zero
  };
  for (const auto& c : cases) {
    Guide g = read_ok(minimal_with_line(7, std::string(R"("totalValue": )") + c.text + ","));
    EXPECT_EQ(g.total_value, c.value) << c.text;
  }
}

TEST(GuideReader, StatedTotalsNeedNotMatchTheLists) {
  Guide g = read_ok(minimal_with_line(5, R"("totalCharities": 5,)"));
  EXPECT_EQ(g.total_charities, 5u);
  EXPECT_TRUE(g.charities.empty());
}

TEST(GuideReader, StringsAreDecoded) {
  Guide g = read_ok(guide_with_charities(
      R"([{"char\u0069tyName": "Caf\u00e9 \"Zo\u00eb\" \\ \/ \ud83d\ude00 \t", "charityId": "Ünïcødé ✓",
          "screens": []}])"));
  ASSERT_EQ(g.charities.size(), 1u);
  EXPECT_EQ(g.charities[0].charity_name, "Caf\u00e9 \"Zo\u00eb\" \\ / \U0001F600 \t");
  EXPECT_EQ(g.charities[0].charity_id, "Ünïcødé ✓");

  Guide nul = read_ok(minimal_with_line(2, R"("version": "a\u0000b",)"));
  EXPECT_EQ(nul.version, std::string("a\0b", 3));
}

TEST(GuideReader, WhiteSpaceAroundTheDocument) {
  for (const std::string& text : {minimal_guide() + "\n", minimal_guide() + "\n\n\n",
                                  " \t\r\n" + minimal_guide() + "\r\n \t"}) {
    read_ok(text);
  }
}

TEST(GuideReader, NestingUpToTheLimitIsSkipped) {
  // the guide object itself is the first level
  const std::size_t levels = 127;
  std::string deep = std::string(levels, '[') + std::string(levels, ']');
  read_ok(minimal_with_line(1, R"({"extra": )" + deep + ","));
}

}  // namespace
}  // namespace korvane::guide

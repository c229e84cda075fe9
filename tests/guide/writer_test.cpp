#include <string>

#include <gtest/gtest.h>

#include "automation/guide/guide.hpp"
#include "guide_fixtures.hpp"

namespace korvane::guide {
namespace {

TEST(GuideWriter, MinimalGuideInDeclarationOrder) {
  Result<Guide> g = read_guide(R"({"charities": [], "totalValue": 0, "totalScreens": 2,
    "totalCharities": 1, "generatedAt": "t", "year": 2025, "version": "1", "ignored": true})");
  ASSERT_TRUE(g) << g.error();
  EXPECT_EQ(write_guide(*g),
            R"({"version":"1","year":2025,"generatedAt":"t","totalCharities":1,)"
            R"("totalScreens":2,"totalValue":0,"charities":[]})");
}

TEST(GuideWriter, SampleGuideCompactForm) {
  Result<Guide> g = read_guide(testing::sample_guide_text());
  ASSERT_TRUE(g) << g.error();
  const std::string expected =
      testing::read_text_file(KORVANE_GUIDE_TEST_DATA "/sample-guide.compact.json");
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(write_guide(*g), expected);
}

TEST(GuideWriter, AbsentOptionalsAreNullNeverLeftOut) {
  Guide g;
  g.version = "v";
  g.generated_at = "g";
  g.total_value = 2430.5;
  Charity c;
  c.charity_name = "c";
  Screen s;
  s.screen_name = "s";
  Action a;
  a.type = ActionType::Radio;
  s.actions.push_back(a);
  c.screens.push_back(s);
  g.charities.push_back(c);
  c.charity_id = "";
  g.charities.push_back(c);
  EXPECT_EQ(write_guide(g),
            R"({"version":"v","year":0,"generatedAt":"g","totalCharities":0,"totalScreens":0,)"
            R"("totalValue":2430.5,"charities":[)"
            R"({"charityName":"c","charityId":null,"screens":[{"screenName":"s","actions":[)"
            R"({"type":"radio","fieldLabel":null,"value":null,"target":null}],"notes":null}]},)"
            R"({"charityName":"c","charityId":"","screens":[{"screenName":"s","actions":[)"
            R"({"type":"radio","fieldLabel":null,"value":null,"target":null}],"notes":null}]}]})");
}

TEST(GuideWriter, NumbersInTheirShortestForm) {
  const struct {
    double value;
    const char* text;
  } cases[] = {{100.0, "100"}, {0.1, "0.1"}, {-2.5, "-2.5"}, {1e21, "1e21"}, {1e-7, "1e-7"}};
  for (const auto& c : cases) {
    Guide g;
    g.total_value = c.value;
    g.year = 4294967295u;
    g.total_screens = 18446744073709551615u;
    const std::string out = write_guide(g);
    EXPECT_NE(out.find(std::string(R"("totalValue":)") + c.text + ","), std::string::npos) << out;
    EXPECT_NE(out.find(R"("year":4294967295,)"), std::string::npos) << out;
    EXPECT_NE(out.find(R"("totalScreens":18446744073709551615,)"), std::string::npos) << out;
    Result<Guide> back = read_guide(out);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->total_value, c.value);
  }
}

TEST(GuideWriter, TextsEscapedAndReadBackUnchanged) {
  Guide g;
  g.version = std::string("quote\" backslash\\ nl\n tab\t cr\r bell\x07 nul") + '\0';
  g.generated_at = "Café ✓ 😀 \x7f";
  Result<Guide> back = read_guide(write_guide(g));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->version, g.version);
  EXPECT_EQ(back->generated_at, g.generated_at);
  const std::string out = write_guide(g);
  EXPECT_NE(out.find(R"("version":"quote\" backslash\\ nl\n tab\t cr\r bell\u0007 nul\u0000")"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("\"generatedAt\":\"Café ✓ 😀 \x7f\""), std::string::npos) << out;
}

TEST(GuideWriter, ActionKindNames) {
  const struct {
    ActionType type;
    const char* json;
    const char* display;
  } cases[] = {
      {ActionType::Type, "type", "Type"},       {ActionType::Click, "click", "Click"},
      {ActionType::Select, "select", "Select"}, {ActionType::Check, "check", "Check"},
      {ActionType::Uncheck, "uncheck", "Uncheck"}, {ActionType::Radio, "radio", "Radio"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json_name(c.type), c.json);
    EXPECT_EQ(display_name(c.type), c.display);
    EXPECT_EQ(action_type_from_json_name(c.json), c.type);
    EXPECT_FALSE(action_type_from_json_name(c.display));
  }
}

}  // namespace
}  // namespace korvane::guide

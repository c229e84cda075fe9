#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "automation/macos_driver/macos_driver.hpp"
#include "fixtures.hpp"

namespace korvane::driver {
namespace {

using testing::Bench;

std::vector<std::string> roles_and_titles(const ElementList& list) {
  std::vector<std::string> out;
  for (const auto& e : list) out.push_back(e.role + ":" + e.title);
  return out;
}

const Element* find(const ElementList& list, std::string_view role, std::string_view title) {
  for (const auto& e : list) {
    if (e.role == role && e.title == title) return &e;
  }
  return nullptr;
}

TEST(GetElements, RecordsTheTenRolesAtDepthsUpToTwenty) {
  Bench bench(sim::TargetBuilder()
                  .screen("Donation details")
                  .text_field("Shallow")
                  .nested(2)  // inside groups that are searched but not recorded
                  .text_field("Deepest kept").at_depth(20)
                  .text_field("Too deep").at_depth(21)
                  .text("Note")
                  .link("Learn more")
                  .check_box("Cash")
                  .radio("Yes", "answer")
                  .popup("State", {"Texas"})
                  .button("Continue")
                  .build());
  MacOSDriver driver(bench.platform);
  EXPECT_EQ(driver.get_elements().error().message, "Not connected");
  ASSERT_TRUE(driver.connect());
  auto list = driver.get_elements();
  ASSERT_TRUE(list) << list.error();

  EXPECT_TRUE(find(*list, "AXTextField", "Shallow"));
  EXPECT_TRUE(find(*list, "AXTextField", "Deepest kept"));
  EXPECT_FALSE(find(*list, "AXTextField", "Too deep"));
  for (auto [role, title] : {std::pair{"AXHeading", "Donation details"},
                             {"AXStaticText", "Note"},
                             {"AXLink", "Learn more"},
                             {"AXCheckBox", "Cash"},
                             {"AXRadioButton", "Yes"},
                             {"AXPopUpButton", "State"},
                             {"AXButton", "Continue"}}) {
    EXPECT_TRUE(find(*list, role, title)) << role << " " << title;
  }
  bool web_area = false;
  for (const auto& e : *list) {
    EXPECT_NE(e.role, "AXGroup");
    EXPECT_NE(e.role, "AXWindow");
    EXPECT_TRUE(e.ax_ref);
    web_area = web_area || e.role == "AXWebArea";
  }
  EXPECT_TRUE(web_area);
  // Depth-first: the heading of the screen comes before the fields below it.
  const auto order = roles_and_titles(*list);
  const auto heading = std::find(order.begin(), order.end(), "AXHeading:Donation details");
  const auto button = std::find(order.begin(), order.end(), "AXButton:Continue");
  EXPECT_LT(heading, button);

  // Each recorded element owns exactly one reference; nothing else stays retained.
  const auto live = bench.desktop.world().counters().live_references;
  EXPECT_EQ(live, static_cast<std::int64_t>(list->size()));
  list = ElementList{};
  EXPECT_EQ(bench.desktop.world().counters().live_references, 0);
}

TEST(GetElements, ReadsGeometryWhenTheTargetAnswersIt) {
  Bench bench(sim::TargetBuilder()
                  .screen("S")
                  .button("Placed").geometry({100, 200}, {80, 20})
                  .button("Half").position_only()
                  .button("Nowhere").no_geometry()
                  .build());
  MacOSDriver driver(bench.platform);
  ASSERT_TRUE(driver.connect());
  auto list = driver.get_elements();
  ASSERT_TRUE(list);
  const Element* placed = find(*list, "AXButton", "Placed");
  ASSERT_TRUE(placed && placed->position && placed->size);
  EXPECT_EQ(*placed->position, (platform::Point{100, 200}));
  EXPECT_EQ(*placed->size, (platform::Size{80, 20}));
  const Element* half = find(*list, "AXButton", "Half");
  ASSERT_TRUE(half);
  EXPECT_TRUE(half->position);
  EXPECT_FALSE(half->size);
  const Element* nowhere = find(*list, "AXButton", "Nowhere");
  ASSERT_TRUE(nowhere);
  EXPECT_FALSE(nowhere->position);
  EXPECT_FALSE(nowhere->size);
}

TEST(GetElements, ATargetThatHasQuitIsSaidToHaveQuit) {
  Bench bench(sim::TargetBuilder().screen("S").build());
  MacOSDriver driver(bench.platform);
  ASSERT_TRUE(driver.connect());
  bench.desktop.world().quit(*driver.pid());
  // Not "No TurboTax windows": that is for an application that answers and shows none.
  EXPECT_EQ(driver.get_elements().error().message, kTargetGoneError);
  EXPECT_EQ(driver.get_screen_heading().error().message, kTargetGoneError);
  EXPECT_EQ(bench.desktop.world().counters().live_references, 0);
}

TEST(ValueRendering, NumbersBooleansAndStrings) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::pair<sim::Value, std::string> cases[] = {
      {std::int64_t{1}, "1"},
      {std::int64_t{-9223372036854775807 - 1}, "-9223372036854775808"},
      {std::string("12.50"), "12.50"},
      {false, "0"},
      {true, "1"},
      {2.5, "2.5"},
      {2.0, "2"},  // converts to an integer without loss
      {1e-7, "0.0000001"},
      {1e21, "1000000000000000000000"},
      {-0.1, "-0.1"},
      {nan, "NaN"},
      {inf, "inf"},
      {-inf, "-inf"},
      {platform::Point{1, 2}, ""},
      {std::monostate{}, ""},
  };
  for (const auto& [value, text] : cases) {
    Bench bench(sim::TargetBuilder().screen("S").text_field("F").value(value).build());
    MacOSDriver driver(bench.platform);
    ASSERT_TRUE(driver.connect());
    auto list = driver.get_elements();
    ASSERT_TRUE(list);
    const Element* field = find(*list, "AXTextField", "F");
    ASSERT_TRUE(field);
    EXPECT_EQ(field->value, text) << text;
    // The string reader answers only strings.
    const bool is_string = std::holds_alternative<std::string>(value);
    EXPECT_EQ(ax_get_string(bench.platform.accessibility, *field->ax_ref, "AXValue"),
              is_string ? text : "");
  }
}

struct HeadingCase {
  sim::TargetDef target;
  std::string heading;
};

TEST(ScreenHeading, TheLastOrdinaryHeadingWins) {
  const HeadingCase cases[] = {
      {sim::TargetBuilder().screen("").heading("Select all that apply.").heading("Ordinary").build(),
       "Ordinary"},
      {sim::TargetBuilder().screen("Ordinary").heading("Select all that apply.").build(),
       "Ordinary"},
      {sim::TargetBuilder().screen("2025 TAXES").build(), "2025 TAXES"},
      {sim::TargetBuilder().banner("2025 TAXES").screen("Real").build(), "Real"},
      {sim::TargetBuilder().screen("First").heading("Second").build(), "Second"},
      {sim::TargetBuilder().screen("").heading("").build(), ""},
      {sim::TargetBuilder().screen("").build(), ""},
      {sim::TargetBuilder().screen("").heading("Select all that apply.").heading("2025 TAXES")
           .build(),
       "Select all that apply."},
  };
  for (const auto& c : cases) {
    Bench bench(c.target);
    MacOSDriver driver(bench.platform);
    EXPECT_EQ(driver.get_screen_heading().error().message, "Not connected");
    ASSERT_TRUE(driver.connect());
    auto heading = driver.get_screen_heading();
    ASSERT_TRUE(heading) << heading.error();
    EXPECT_EQ(*heading, c.heading);
  }
}

}  // namespace
}  // namespace korvane::driver

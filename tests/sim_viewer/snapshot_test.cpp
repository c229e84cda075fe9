// The screen snapshot a watcher reads: what the target shows as the driver changes it, without
// the reading itself showing up in what the tests of the driver measure.
#include <gtest/gtest.h>

#include "sim/sim.hpp"

namespace korvane::sim {
namespace {

using namespace std::chrono_literals;
using platform::AXError;

constexpr std::int32_t kPid = 4312;

DesktopDef charity_target(bool menus_in_window = false) {
  ElementDef details, items;
  details.role = "AXGroup";
  details.title = "Details";
  items.role = "AXCheckBox";
  items.title = "Items";
  details.children.push_back(items);
  DesktopDef def;
  def.targets.push_back(TargetBuilder()
                            .pid(kPid)
                            .frontmost()
                            .menus_in_window(menus_in_window)
                            .banner("2025 TAXES")
                            .screen("Tell us about the charity")
                            .text_field("Fair market value").format(FieldFormat::Currency)
                            .popup("State", {"Select one", "Oregon", "Washington"})
                            .text_field("Deep").nested(3)
                            .element(details)
                            .radio("Yes", "answer").radio("No", "answer", true)
                            .button("Continue")
                            .screen("Your charities and donations")
                            .build());
  return def;
}

const ShownElement& element(const ScreenSnapshot& s, std::string_view title) {
  for (const auto& e : s.elements)
    if (e.title == title) return e;
  ADD_FAILURE() << "no element " << title;
  static const ShownElement none;
  return none;
}

void keystrokes(World& world, std::string_view script) {
  ToolResult r = world.run_osascript("tell application \"System Events\" to " + std::string(script));
  ASSERT_EQ(r.exit_code, 0) << r.standard_error;
}

TEST(ScreenSnapshot, ShowsTheScreenInOrderWithLabelsAndStates) {
  World world(charity_target());
  ScreenSnapshot s = world.screen_snapshot(kPid);
  EXPECT_TRUE(s.running);
  EXPECT_TRUE(s.frontmost);
  EXPECT_FALSE(s.loading);
  EXPECT_EQ(s.window_title, "TurboTax 2025");
  EXPECT_EQ(s.banner, "2025 TAXES");
  EXPECT_EQ(s.heading, "Tell us about the charity");
  EXPECT_EQ(s.screen_index, 0u);
  EXPECT_EQ(s.screen_count, 2u);

  std::vector<std::tuple<std::string, std::string, std::string, int>> rows;
  for (const auto& e : s.elements) rows.emplace_back(e.role, e.title, e.value, e.depth);
  using Row = std::tuple<std::string, std::string, std::string, int>;
  EXPECT_EQ(rows, (std::vector<Row>{
                      {"AXTextField", "Fair market value", "", 0},
                      {"AXPopUpButton", "State", "", 0},
                      {"AXTextField", "Deep", "", 0},  // untitled wrappers do not indent
                      {"AXGroup", "Details", "", 0},
                      {"AXCheckBox", "Items", "0", 1},
                      {"AXRadioButton", "Yes", "0", 0},
                      {"AXRadioButton", "No", "1", 0},
                      {"AXButton", "Continue", "", 0},
                  }));
}

TEST(ScreenSnapshot, FollowsTypingMenusAndBoxes) {
  for (bool menus_in_window : {false, true}) {
    SCOPED_TRACE(menus_in_window ? "menus in the window" : "menus in the pop-up");
    World world(charity_target(menus_in_window));

    ElementId field = world.find(kPid, "AXTextField", "Fair market value");
    ASSERT_EQ(world.set_bool_attribute(field, "AXFocused", true), AXError::Success);
    keystrokes(world, "keystroke \"1250\"");
    ScreenSnapshot s = world.screen_snapshot(kPid);
    EXPECT_EQ(element(s, "Fair market value").value, "1250") << "what is typed shows at once";
    EXPECT_TRUE(element(s, "Fair market value").focused);
    keystrokes(world, "keystroke tab");
    s = world.screen_snapshot(kPid);
    EXPECT_EQ(element(s, "Fair market value").value, "1,250.00");
    EXPECT_FALSE(element(s, "Fair market value").focused);

    ElementId popup = world.find(kPid, "AXPopUpButton", "State");
    ASSERT_EQ(world.perform_action(popup, "AXPress"), AXError::Success);
    s = world.screen_snapshot(kPid);
    EXPECT_TRUE(element(s, "State").menu_open);
    EXPECT_EQ(element(s, "State").menu,
              (std::vector<std::string>{"Select one", "Oregon", "Washington"}));
    EXPECT_EQ(s.elements.size(), 8u) << "menu items are not rows of the screen";

    ASSERT_EQ(world.perform_action(world.find(kPid, "AXMenuItem", "Washington"), "AXPress"),
              AXError::Success);
    ASSERT_EQ(world.perform_action(world.find(kPid, "AXCheckBox", "Items"), "AXPress"),
              AXError::Success);
    ASSERT_EQ(world.perform_action(world.find(kPid, "AXRadioButton", "Yes"), "AXPress"),
              AXError::Success);
    s = world.screen_snapshot(kPid);
    EXPECT_EQ(element(s, "State").value, "Washington");
    EXPECT_FALSE(element(s, "State").menu_open);
    EXPECT_TRUE(element(s, "State").menu.empty());
    EXPECT_EQ(element(s, "Items").value, "1");
    EXPECT_EQ(element(s, "Yes").value, "1");
    EXPECT_EQ(element(s, "No").value, "0");
  }
}

TEST(ScreenSnapshot, LoadingNextScreenBackgroundAndQuit) {
  World world(charity_target());
  ASSERT_EQ(world.perform_action(world.find(kPid, "AXButton", "Continue"), "AXPress"),
            AXError::Success);
  ScreenSnapshot s = world.screen_snapshot(kPid);
  EXPECT_TRUE(s.loading);
  EXPECT_EQ(s.heading, "");
  EXPECT_TRUE(s.elements.empty());
  EXPECT_FALSE(s.screen_index);

  world.advance_by(500ms);
  s = world.screen_snapshot(kPid);
  EXPECT_FALSE(s.loading);
  EXPECT_EQ(s.heading, "Your charities and donations");
  EXPECT_EQ(s.screen_index, 1u);
  EXPECT_DOUBLE_EQ(s.now, 0.5);

  world.send_to_back();
  EXPECT_FALSE(world.screen_snapshot(kPid).frontmost);

  world.quit(kPid);
  s = world.screen_snapshot(kPid);
  EXPECT_FALSE(s.running);
  EXPECT_EQ(s.heading, "");
  EXPECT_TRUE(s.elements.empty());
  EXPECT_FALSE(world.screen_snapshot(99).running) << "an unknown pid";
}

TEST(ScreenSnapshot, WatchingCountsNothingAndHoldsNothing) {
  World world(charity_target());
  ElementId popup = world.find(kPid, "AXPopUpButton", "State");
  ASSERT_EQ(world.perform_action(popup, "AXPress"), AXError::Success);
  world.release(popup);
  const Counters before = world.counters();
  for (int i = 0; i < 5; ++i) (void)world.screen_snapshot(kPid);
  const Counters after = world.counters();
  EXPECT_EQ(after.accessibility_requests, before.accessibility_requests);
  EXPECT_EQ(after.live_references, before.live_references);
  EXPECT_EQ(after.live_references, 0);
  EXPECT_EQ(after.invalid_element_answers, before.invalid_element_answers);
  EXPECT_TRUE(element(world.screen_snapshot(kPid), "State").menu_open) << "the menu stays open";
}

TEST(ScreenSnapshotJson, RoundTripsAndRefusesBrokenText) {
  World world(charity_target());
  ASSERT_EQ(world.perform_action(world.find(kPid, "AXPopUpButton", "State"), "AXPress"),
            AXError::Success);
  ElementId field = world.find(kPid, "AXTextField", "Fair market value");
  ASSERT_EQ(world.set_bool_attribute(field, "AXFocused", true), AXError::Success);
  ScreenSnapshot s = world.screen_snapshot(kPid);
  s.heading = "Quotes \" and a dash \u2014 survive";
  auto back = read_snapshot_json(snapshot_json(s));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, s);

  world.quit(kPid);
  ScreenSnapshot gone = world.screen_snapshot(kPid);
  auto gone_back = read_snapshot_json(snapshot_json(gone));
  ASSERT_TRUE(gone_back) << gone_back.error();
  EXPECT_EQ(*gone_back, gone) << "no screen index survives as null";

  const std::string good = snapshot_json(world.screen_snapshot(kPid));
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {"", "not a JSON object"},
      {"[]", "not a JSON object"},
      {R"({"pid":"1"})", "'pid'"},
      {std::string(good).replace(good.find("\"running\":false"), 15, "\"running\":1"), "'running'"},
      {std::string(good).replace(good.find("\"elements\":[]"), 13, "\"elements\":{}"), "'elements'"},
      {std::string(good).replace(good.find("\"elements\":[]"), 13, "\"elements\":[{\"role\":\"AXButton\"}]"),
       "'title'"},
  };
  for (const auto& c : cases) {
    auto r = read_snapshot_json(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_NE(r.error().find(c.error), std::string::npos) << r.error();
  }
}

}  // namespace
}  // namespace korvane::sim

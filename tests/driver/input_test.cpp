#include <gtest/gtest.h>

#include "automation/macos_driver/macos_driver.hpp"
#include "fixtures.hpp"

namespace korvane::driver {
namespace {

using platform::EventSourceState;
using platform::EventTap;
using platform::MouseEventType;
using testing::Bench;
using testing::exited;
using testing::milliseconds;

sim::TargetDef buttons() {
  return sim::TargetBuilder()
      .frontmost()
      .screen("Start")
      .inert_button("Placed").geometry({100, 200}, {80, 20})
      .inert_button("Half").position_only()
      .inert_button("Refuses").press_error(platform::AXError::CannotComplete)
      .geometry({600, 600}, {80, 20})
      .text_field("Name").focus_error(platform::AXError::AttributeUnsupported)
      .geometry({600, 700}, {80, 20})
      .build();
}

struct Connected {
  explicit Connected(sim::TargetDef target) : bench(std::move(target)), driver(bench.platform) {
    EXPECT_TRUE(driver.connect());
    list = *driver.get_elements();
  }
  const Element& get(std::string_view role, std::string_view title) {
    for (const auto& e : list) {
      if (e.role == role && e.title == title) return e;
    }
    ADD_FAILURE() << "no " << role << " " << title;
    static Element none;
    return none;
  }
  Bench bench;
  MacOSDriver driver;
  ElementList list;
};

TEST(ClickElementCg, ClicksTheCentreWithTwoSourcesAndAPause) {
  Connected c(buttons());
  ASSERT_TRUE(c.driver.click_element_cg(c.get("AXButton", "Placed")));

  auto& mouse = c.bench.mouse;
  EXPECT_EQ(mouse.source_states,
            (std::vector<EventSourceState>{EventSourceState::HIDSystem, EventSourceState::HIDSystem}));
  ASSERT_EQ(mouse.posted.size(), 2u);
  EXPECT_EQ(mouse.posted[0].type, MouseEventType::LeftMouseDown);
  EXPECT_EQ(mouse.posted[1].type, MouseEventType::LeftMouseUp);
  for (const auto& p : mouse.posted) {
    EXPECT_EQ(p.tap, EventTap::HID);
    EXPECT_EQ(p.point, (platform::Point{140, 210}));
  }
  EXPECT_EQ(mouse.posted[1].at - mouse.posted[0].at, milliseconds(30));
  EXPECT_EQ(c.bench.clock.pauses, std::vector<milliseconds>{milliseconds(30)});

  const auto record = c.bench.desktop.world().record();
  ASSERT_EQ(record.buttons.size(), 1u);
  EXPECT_EQ(record.buttons[0].title, "Placed");
  EXPECT_TRUE(record.buttons[0].by_click);
}

TEST(ClickElementCg, PressesWithoutFullGeometryAndFailsWithNeither) {
  Connected c(buttons());
  ASSERT_TRUE(c.driver.click_element_cg(c.get("AXButton", "Half")));
  EXPECT_TRUE(c.bench.mouse.posted.empty());
  auto record = c.bench.desktop.world().record();
  ASSERT_EQ(record.buttons.size(), 1u);
  EXPECT_EQ(record.buttons[0].title, "Half");
  EXPECT_FALSE(record.buttons[0].by_click);

  Element bare;
  bare.title = "Continue";
  bare.position = platform::Point{1, 1};
  EXPECT_EQ(c.driver.click_element_cg(bare).error().message,
            "No position or AX ref for element: \"Continue\"");
  bare.title = "Say \"hi\"\n";
  EXPECT_EQ(c.driver.click_element_cg(bare).error().message,
            "No position or AX ref for element: \"Say \\\"hi\\\"\\n\"");
}

// Our window floats over the target: a click under it would land on it and make it key.
TEST(OwnWindow, AClickUnderItBecomesAPressOrMovesToAPartItLeavesFree) {
  testing::LogLines logs;
  Connected c(buttons());  // "Placed" lies at 100, 200, 80 by 20: its centre is 140, 210
  auto& window = c.bench.desktop.own_window();
  const Element& placed = c.get("AXButton", "Placed");
  Element unreferenced = placed;
  unreferenced.ax_ref.reset();
  auto clicked_at = [&]() -> std::vector<platform::Point> {
    std::vector<platform::Point> points;
    for (const auto& p : c.bench.mouse.posted) points.push_back(p.point);
    return points;
  };

  window.report(platform::Rect{{130, 0}, {480, 720}});
  ASSERT_TRUE(c.driver.click_element_cg(placed));
  EXPECT_TRUE(clicked_at().empty()) << "pressed by accessibility instead";
  EXPECT_EQ(logs.lines().back(),
            "[INFO] korvane_lib::automation::macos_driver: Pressing \"Placed\" by accessibility: "
            "the Givora Korvane window covers its centre");

  // Without a reference, the part left of the window (and of its margin) is clicked.
  ASSERT_TRUE(c.driver.click_element_cg(unreferenced));
  EXPECT_EQ(clicked_at(), (std::vector<platform::Point>{{112, 210}, {112, 210}}));

  // A press standing in for a click may answer that it did not complete in time: a click would
  // have told nothing either. Other errors still fail.
  window.report(platform::Rect{{500, 500}, {480, 720}});
  EXPECT_TRUE(c.driver.click_element_cg(c.get("AXButton", "Refuses")));
  EXPECT_EQ(logs.lines().back(),
            "[INFO] korvane_lib::automation::macos_driver: Pressing \"Refuses\" answered -25204; "
            "going on as after a click");
  Element refused_focus = c.get("AXTextField", "Name");
  EXPECT_EQ(c.driver.click_element_cg(refused_focus).error().message, "AXPress failed: error -25206")
      << "a text field has no press";

  window.report(platform::Rect{{90, 150}, {480, 720}});
  EXPECT_EQ(c.driver.click_element_cg(unreferenced).error().message,
            "Element \"Placed\" lies under the Givora Korvane window and has no AX ref: move the "
            "window aside");
  EXPECT_EQ(c.driver.cg_click(140, 210).error().message,
            "Click at 140, 210 refused: the Givora Korvane window lies there");
  EXPECT_EQ(c.driver.cg_click(86, 210).error().message,
            "Click at 86, 210 refused: the Givora Korvane window lies there")
      << "the window's resize edge lies outside its frame";
  EXPECT_EQ(clicked_at().size(), 2u) << "nothing more was posted";

  window.report(std::nullopt);  // hidden: the centre again
  ASSERT_TRUE(c.driver.click_element_cg(unreferenced));
  EXPECT_EQ(clicked_at().back(), (platform::Point{140, 210}));

  const auto record = c.bench.desktop.world().record();
  EXPECT_EQ(record.counters.lost_clicks, 0u);
  ASSERT_EQ(record.buttons.size(), 3u);
  EXPECT_FALSE(record.buttons[0].by_click);
  EXPECT_TRUE(record.buttons[1].by_click);
}

TEST(OwnWindow, TheLargestUncoveredPartOfAnElementIsClickedAtItsCentre) {
  const platform::Rect element{{0, 0}, {100, 20}};
  const std::pair<platform::Rect, std::optional<platform::Point>> cases[] = {
      {{{50, -10}, {100, 40}}, platform::Point{25, 10}},    // the right half: the left is free
      {{{-10, -10}, {40, 40}}, platform::Point{65, 10}},    // the left 30: the right 70 is free
      {{{-10, 5}, {200, 5}}, platform::Point{50, 15}},      // a band: below it is the larger part
      {{{-10, -10}, {70, 20}}, platform::Point{50, 15}},    // a corner: the strip below is larger
      {{{200, 200}, {10, 10}}, platform::Point{50, 10}},    // elsewhere: all of it is free
      {{{-1, -1}, {102, 22}}, std::nullopt},                // all of it covered
  };
  for (const auto& [cover, point] : cases) {
    EXPECT_EQ(uncovered_point(element, cover), point)
        << cover.origin.x << "," << cover.origin.y << " " << cover.size.width << "x" << cover.size.height;
  }
}

TEST(CgClick, EachMissingPieceHasItsOwnMessage) {
  const std::pair<sim::MouseFaults, std::string> cases[] = {
      {{.no_source = true}, "Failed to create CGEventSource"},
      {{.no_down_event = true}, "Failed to create mouse down event"},
      {{.no_up_event = true}, "Failed to create mouse up event"},
  };
  for (const auto& [faults, message] : cases) {
    Connected c(buttons());
    c.bench.desktop.set_mouse_faults(faults);
    EXPECT_EQ(c.driver.cg_click(140, 210).error(), message);
    EXPECT_TRUE(c.bench.mouse.posted.empty());
    EXPECT_TRUE(c.bench.desktop.world().record().buttons.empty());
  }
}

TEST(AxPrimitives, ReportTheAccessibilityErrorCode) {
  Connected c(buttons());
  EXPECT_EQ(c.driver.ax_press(*c.get("AXButton", "Refuses").ax_ref).error().message,
            "AXPress failed: error -25204");
  EXPECT_EQ(c.driver.ax_set_focused(*c.get("AXTextField", "Name").ax_ref).error().message,
            "Cannot set focused: error -25205");
  EXPECT_TRUE(c.driver.ax_press(*c.get("AXButton", "Half").ax_ref));

}

TEST(ApplescriptPaste, CopiesThenPastesEvenWhenPbcopyComplains) {
  Connected c(sim::TargetBuilder().frontmost().screen("S").text_field("Name").build());
  ASSERT_TRUE(c.driver.ax_set_focused(*c.get("AXTextField", "Name").ax_ref));
  ASSERT_TRUE(c.driver.applescript_paste("Café \"quoted\""));
  EXPECT_EQ(c.bench.desktop.world().pasteboard(), "Café \"quoted\"");
  EXPECT_EQ(c.bench.desktop.world().value_text(*c.driver.pid(), "AXTextField", "Name"),
            "Café \"quoted\"");
  EXPECT_EQ(c.bench.clock.pauses, std::vector<milliseconds>{milliseconds(30)});
  auto record = c.bench.desktop.world().record();
  ASSERT_FALSE(record.scripts.empty());
  EXPECT_EQ(record.scripts.back().script, kPasteScript);

  // The empty text still goes through pbcopy, and pbcopy's own failure is not looked at: what
  // it says goes to the log.
  std::optional<platform::RunOptions> seen;
  c.bench.processes.handlers["pbcopy"] = [&](const auto& args, const auto& options) {
    EXPECT_TRUE(args.empty());
    seen = options;
    return Result<platform::RunOutput>(exited(1, "", "cannot reach the pasteboard\n"));
  };
  testing::LogLines log;
  ASSERT_TRUE(c.driver.applescript_paste(""));
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->stdin_data, std::optional<std::string>(""));
  EXPECT_EQ(log.lines(), std::vector<std::string>{"[WARN] korvane_lib::automation::macos_driver: "
                                                  "pbcopy: cannot reach the pasteboard"});
  EXPECT_EQ(c.bench.desktop.world().record().scripts.back().script, kPasteScript);

  // Only the script's failure is reported.
  c.bench.processes.handlers["osascript"] = [](const auto&, const auto&) {
    return Result<platform::RunOutput>(exited(1, "", "not allowed\n"));
  };
  EXPECT_EQ(c.driver.applescript_paste("x").error().message, "AppleScript error: not allowed\n");
}

TEST(ApplescriptPaste, APbcopyThatCannotStartStopsThePaste) {
  Connected c(sim::TargetBuilder().frontmost().screen("S").build());
  c.bench.processes.handlers["pbcopy"] = [](const auto&, const auto&) {
    return Result<platform::RunOutput>(fail("No such file or directory"));
  };
  const auto scripts_before = c.bench.desktop.world().record().scripts.size();
  EXPECT_EQ(c.driver.applescript_paste("x").error().message, "pbcopy failed: No such file or directory");
  EXPECT_EQ(c.bench.desktop.world().record().scripts.size(), scripts_before);
  EXPECT_TRUE(c.bench.clock.pauses.empty());
}

TEST(Scripts, ExactTexts) {
  EXPECT_EQ(kPasteScript.size(), 145u);
  EXPECT_EQ(kTabScript.size(), 49u);
  EXPECT_EQ(kEscapeScript.size(), 47u);
  EXPECT_EQ(kPasteScript.substr(0, 37), "tell application \"System Events\"\n    ");
  EXPECT_NE(kPasteScript.back(), '\n');
}

guide::Action type_action(std::optional<std::string> label, std::optional<std::string> value) {
  guide::Action a;
  a.field_label = std::move(label);
  a.value = std::move(value);
  return a;
}

TEST(PrepareTypeValueMac, SanitisesAndDropsSlashesOfDates) {
  EXPECT_EQ(prepare_type_value_mac(type_action("Name", std::nullopt)), "");
  EXPECT_EQ(prepare_type_value_mac(type_action("Trip date", "3/4/2025")), "342025");
  EXPECT_EQ(prepare_type_value_mac(type_action("Date of donation (MM/DD/YYYY)", "01/15/2025")),
            "01152025");
  EXPECT_EQ(prepare_type_value_mac(type_action("Date acquired", "2025-01-15")), "2025-01-15");
  EXPECT_EQ(prepare_type_value_mac(type_action("Amount", "$1,250.00")), "1,250.00");
  EXPECT_EQ(prepare_type_value_mac(type_action("Notes", "a/b \u2014 #1")), "a/b - 1");
  EXPECT_EQ(prepare_type_value_mac(type_action(std::nullopt, "1/2")), "1/2");
}

}  // namespace
}  // namespace korvane::driver

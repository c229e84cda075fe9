// The driver over the macOS back end, the stand-in and the simulated World: capture, each kind
// of action, synthesised clicks, and nothing left alive afterwards.
#include <map>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "mac_fixture.hpp"

namespace korvane::macos {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;
using testing::Connected;
using testing::nothing_alive;

std::vector<std::string> rows(const driver::ElementList& list) {
  std::vector<std::string> out;
  for (const auto& e : list) {
    std::string row = e.role + "|" + e.title + "|" + e.value + "|" + e.description;
    if (e.position) row += fmt::format("|@{},{}", e.position->x, e.position->y);
    if (e.size) row += fmt::format("|{}x{}", e.size->width, e.size->height);
    out.push_back(std::move(row));
  }
  return out;
}

sim::TargetDef varied_screen() {
  return sim::TargetBuilder()
      .frontmost()
      .banner("2025 TAXES")
      .screen("Tell us about the charity")
      .text("Enter what you gave.")
      .text_field("Name of charity", "Red Cross").description("name")
      .text_field("Amount").value(12.5)
      .text_field("Count").value(std::int64_t{3}).nested(2)
      .check_box("Cash", true)
      .radio("Yes", "answer").radio("No", "answer", true)
      .popup("State", {"Texas", "Utah"}, "Utah")
      .link("Learn more").position_only()
      .button("Continue")
      .button("Hidden").no_geometry()
      .screen("Next")
      .build();
}

TEST(MacCapture, SeesWhatTheInProcessDesktopSees) {
  Connected c(varied_screen());
  {
    auto through_macos = c.driver.get_elements();
    ASSERT_TRUE(through_macos) << through_macos.error();
    driver::MacOSDriver direct(c.desktop.platform());
    ASSERT_TRUE(direct.connect());
    auto through_desktop = direct.get_elements();
    ASSERT_TRUE(through_desktop);
    EXPECT_EQ(rows(*through_macos), rows(*through_desktop));
    EXPECT_GT(through_macos->size(), 10u);
    EXPECT_EQ(c.driver.get_screen_heading().value(), "Tell us about the charity");
  }
  EXPECT_TRUE(nothing_alive(c.world()));
}

TEST(MacCapture, OddValuesFailingAttributesAndStaleElements) {
  Connected c(sim::TargetBuilder()
                  .frontmost()
                  .screen("Odd")
                  .text_field("Dictionary", "replaced")
                  .text_field("Rate").value(0.0000001)
                  .text_field("Unreadable", "gone")
                  .check_box("Flag").value(true)
                  .button("Continue")
                  .screen("Next")
                  .build());
  // The target answers a dictionary for one value, cannot complete another, and loses the
  // position of every button.
  c.binding.set_answer_filter([](sim::ElementId, std::string_view attribute,
                                 const sim::Answer& answer) -> std::optional<sim::frameworks::Replacement> {
    const auto* text = std::get_if<std::string>(&answer.value);
    if (attribute == "AXValue" && text && *text == "replaced") {
      const void* keys[] = {kCFBooleanTrue};
      const void* values[] = {kCFBooleanFalse};
      return sim::frameworks::Replacement{
          kAXErrorSuccess, CFDictionaryCreate(kCFAllocatorDefault, keys, values, 1,
                                              &kCFTypeDictionaryKeyCallBacks,
                                              &kCFTypeDictionaryValueCallBacks)};
    }
    if (attribute == "AXValue" && text && *text == "gone")
      return sim::frameworks::Replacement{kAXErrorCannotComplete};
    return std::nullopt;
  });
  {
    auto list = c.driver.get_elements();
    ASSERT_TRUE(list);
    std::map<std::string, const driver::Element*> by_title;
    for (const auto& e : *list) by_title[e.title] = &e;
    EXPECT_EQ(by_title.at("Dictionary")->value, "");
    EXPECT_EQ(by_title.at("Rate")->value, "0.0000001");
    EXPECT_EQ(by_title.at("Unreadable")->value, "");
    EXPECT_EQ(by_title.at("Flag")->value, "1");

    // The screen moves on under the captured list: acting on it fails with the element's code.
    c.world().show_screen(c.desktop.pid(), "Next");
    EXPECT_EQ(c.driver.ax_press(*by_title.at("Continue")->ax_ref).error().message, "AXPress failed: error -25202");
    EXPECT_EQ(c.driver.ax_set_focused(*by_title.at("Rate")->ax_ref).error().message,
              "Cannot set focused: error -25202");
    EXPECT_EQ(c.driver.get_screen_heading().value(), "Next");
  }
  c.binding.set_answer_filter({});
  EXPECT_TRUE(nothing_alive(c.world()));
}

TEST(MacActions, EachActionKindReachesTheTarget) {
  Connected c(sim::TargetBuilder()
                  .frontmost()
                  .screen("Tell us about the charity")
                  .text_field("Name of charity")
                  .popup("State", sim::us_state_names())
                  .check_box("Cash", false)
                  .check_box("Items", true)
                  .radio("Yes", "answer", true).radio("No", "answer")
                  .button("Continue")
                  .screen("Next")
                  .build());
  auto action = [](guide::ActionType type, std::optional<std::string> label,
                   std::optional<std::string> value, std::optional<std::string> target) {
    guide::Action a;
    a.type = type;
    a.field_label = std::move(label);
    a.value = std::move(value);
    a.target = std::move(target);
    return a;
  };
  using guide::ActionType;
  const auto result = c.driver.execute_screen({
      action(ActionType::Type, "Name of charity", "Red Cross", std::nullopt),
      action(ActionType::Select, "State", "tx", std::nullopt),
      action(ActionType::Check, std::nullopt, std::nullopt, "Cash"),
      action(ActionType::Uncheck, std::nullopt, std::nullopt, "Items"),
      action(ActionType::Radio, std::nullopt, std::nullopt, "No"),
      action(ActionType::Click, std::nullopt, std::nullopt, "Continue"),
  });
  ASSERT_TRUE(result) << result.error();
  c.desktop.clock().sleep_for(std::chrono::seconds(1));  // the next screen loads

  const sim::Record record = c.world().record();
  ASSERT_GE(record.screens.size(), 2u);
  const auto& form = record.screens[0];
  EXPECT_THAT(form.fields, ElementsAre(Pair("Name of charity", "Red Cross")));
  EXPECT_THAT(form.popups, ElementsAre(Pair("State", "Texas")));
  EXPECT_THAT(form.check_boxes, ElementsAre(Pair("Cash", 1), Pair("Items", 0)));
  EXPECT_THAT(form.radios, ElementsAre(Pair("Yes", 0), Pair("No", 1)));
  EXPECT_EQ(record.screens[1].heading, "Next");
  EXPECT_GE(record.counters.clicks, 3u) << "check boxes and radios are clicked with mouse events";
  EXPECT_TRUE(nothing_alive(c.world()));
}

TEST(MacMouse, PostedClicksReachOnlyTheFrontmostTarget) {
  Connected c(sim::TargetBuilder()
                  .frontmost()
                  .screen("Start").button("Continue").geometry({100, 200}, {80, 20})
                  .screen("Next")
                  .build());
  EXPECT_TRUE(c.driver.cg_click(140, 210));
  c.desktop.clock().sleep_for(std::chrono::seconds(1));
  EXPECT_EQ(c.world().current_heading(c.desktop.pid()), "Next");

  c.world().show_screen(c.desktop.pid(), "Start");
  c.world().send_to_back();
  EXPECT_TRUE(c.driver.cg_click(140, 210));
  c.desktop.clock().sleep_for(std::chrono::seconds(1));
  EXPECT_EQ(c.world().current_heading(c.desktop.pid()), "Start") << "another application was in front";
  EXPECT_EQ(c.world().record().buttons.size(), 1u);
  EXPECT_TRUE(nothing_alive(c.world()));
}

TEST(MacMouse, FailedEventCallsLeaveNothingBehind) {
  Connected c(sim::TargetBuilder().frontmost().screen("Start").button("Continue").build());
  const std::pair<sim::frameworks::EventFaults, std::string> cases[] = {
      {{.no_source = true}, "Failed to create CGEventSource"},
      {{.no_mouse_down = true}, "Failed to create mouse down event"},
      {{.no_mouse_up = true}, "Failed to create mouse up event"},
  };
  for (const auto& [faults, message] : cases) {
    c.binding.set_event_faults(faults);
    EXPECT_EQ(c.driver.cg_click(10, 10).error(), message);
    EXPECT_EQ(sim::frameworks::live_objects(), 0u) << message;
  }
  EXPECT_EQ(c.world().counters().clicks, 0u);
}

}  // namespace
}  // namespace korvane::macos

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "automation/macos_driver/macos_driver.hpp"
#include "fixtures.hpp"

namespace korvane::driver {
namespace {

using guide::Action;
using guide::ActionType;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::Bench;
using testing::milliseconds;

Action act(ActionType type, std::optional<std::string> label, std::optional<std::string> value = {},
           std::optional<std::string> target = {}) {
  Action a;
  a.type = type;
  a.field_label = std::move(label);
  a.value = std::move(value);
  a.target = std::move(target);
  return a;
}
Action type(std::string label, std::string value) {
  return act(ActionType::Type, std::move(label), std::move(value));
}
Action select(std::string label, std::string value) {
  return act(ActionType::Select, std::move(label), std::move(value));
}
Action toggle(ActionType kind, std::string target) {
  return act(kind, std::nullopt, std::nullopt, std::move(target));
}
Action click(std::optional<std::string> target) {
  return act(ActionType::Click, std::nullopt, std::nullopt, std::move(target));
}

std::string line(std::string_view level, std::string_view message) {
  return fmt::format("[{}] korvane_lib::automation::macos_driver: {}", level, message);
}

std::vector<milliseconds> ms(std::initializer_list<int> values) {
  std::vector<milliseconds> out;
  for (int v : values) out.emplace_back(v);
  return out;
}

// A connected driver on a simulated target; the log and the pauses start empty.
struct Screen {
  explicit Screen(sim::TargetDef target) : bench(std::move(target)), driver(bench.platform) {
    EXPECT_TRUE(driver.connect());
    logs.clear();
  }
  sim::Record record() { return bench.desktop.world().record(); }
  const sim::ScreenVisit& first_screen() {
    last_record = record();
    return last_record.screens.at(0);
  }
  std::vector<std::string> scripts() {
    std::vector<std::string> out;
    for (const auto& s : record().scripts) out.push_back(s.script);
    return out;
  }
  std::vector<std::string> pressed() {
    std::vector<std::string> out;
    for (const auto& b : record().buttons) out.push_back(b.title);
    return out;
  }
  std::string activate() const { return activate_script(*driver.pid()); }

  testing::LogLines logs;
  Bench bench;
  MacOSDriver driver;
  sim::Record last_record;
};

const std::string kPaste(kPasteScript);
const std::string kTab(kTabScript);
const std::string kEscape(kEscapeScript);

sim::TargetDef charity_form() {
  return sim::TargetBuilder()
      .screen("Tell us about the charity")
      .text_field("Name of charity")
      .text_field("Amount").format(sim::FieldFormat::Currency)
      .popup("State", sim::us_state_names())
      .check_box("Cash", false)
      .button("Continue")
      .screen("Next")
      .build();
}

TEST(ExecuteScreen, FullEntryFillsVerifiesAndLeaves) {
  Screen s(charity_form());
  ASSERT_TRUE(s.driver.execute_screen({type("Name of charity", "Red Cross"),
                                       type("Amount", "$1,250"), select("State", "tx"),
                                       toggle(ActionType::Check, "Cash"), click("Continue")}));

  const auto& visit = s.first_screen();
  EXPECT_THAT(visit.fields, ElementsAre(std::pair<std::string, std::string>{"Name of charity", "Red Cross"},
                                        std::pair<std::string, std::string>{"Amount", "1,250.00"}));
  EXPECT_THAT(visit.popups, ElementsAre(std::pair<std::string, std::string>{"State", "Texas"}));
  EXPECT_THAT(visit.check_boxes, ElementsAre(std::pair<std::string, int>{"Cash", 1}));
  EXPECT_THAT(s.pressed(), ElementsAre("Continue"));
  EXPECT_THAT(s.scripts(), ElementsAre(s.activate(), kPaste, kTab, kPaste, kTab, s.activate()));
  // activate | focus, paste, Tab x2 | open, choose | check-box click (last field: no refresh) |
  // activate, after the navigation press
  EXPECT_EQ(s.bench.clock.pauses,
            ms({300, 80, 30, 80, 80, 30, 80, 400, 400, 30, 300, 300}));
  EXPECT_THAT(s.logs.lines(),
              ElementsAre(line("INFO", "Typed 'Red Cross' into 'Name of charity'"),
                          line("INFO", "Typed '1,250' into 'Amount'"),
                          line("INFO", "Selected 'Texas' in 'State'"),
                          line("INFO", "Check 'Cash'"),
                          line("INFO", "Clicked button 'Continue'")));
  EXPECT_EQ(s.record().counters.live_references, 0);
}

TEST(ExecuteScreen, ShortcutOnlyWhenEveryFieldActionAlreadyHolds) {
  // An attempt cut short after its text was typed leaves the pop-up and the box as they were:
  // the text fields alone say nothing of them.
  struct Case {
    const char* what;
    std::string shown_state;
    bool cash;
    bool shortcut;
  };
  const Case cases[] = {
      {"everything already holds", "Texas", true, true},
      {"the pop-up shows no option yet", "", true, false},
      {"the box is not ticked yet", "Texas", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Screen s(sim::TargetBuilder()
                 .screen("Tell us about the charity")
                 .text_field("Name of charity", "Red Cross")
                 .text_field("Amount", "1,250.00")
                 .popup("State", sim::us_state_names(), c.shown_state)
                 .check_box("Cash", c.cash)
                 .button("Continue")
                 .screen("Next")
                 .build());
    // The navigation action has no target: the shortcut looks for "Continue".
    ScreenFindings findings;
    ASSERT_TRUE(s.driver.execute_screen({type("Name of charity", "Red Cross"),
                                         select("State", "TX"), toggle(ActionType::Check, "Cash"),
                                         type("Amount", "$1,250.00"), click(std::nullopt)},
                                        &findings));
    const auto& visit = s.first_screen();
    EXPECT_THAT(visit.popups, ElementsAre(std::pair<std::string, std::string>{"State", "Texas"}));
    EXPECT_THAT(visit.check_boxes, ElementsAre(std::pair<std::string, int>{"Cash", 1}));
    ASSERT_EQ(s.last_record.buttons.size(), 1u);
    EXPECT_EQ(s.last_record.buttons[0].title, "Continue");
    if (!c.shortcut) {
      EXPECT_THAT(s.logs.lines(), ::testing::Not(::testing::Contains(HasSubstr("Pre-check"))));
      continue;
    }
    EXPECT_TRUE(s.last_record.buttons[0].by_click);
    // Nothing was typed: the record holds what every field already showed, in the guide's order.
    using Noted = std::tuple<std::size_t, std::string, std::optional<std::string>,
                             std::optional<std::string>>;
    std::vector<Noted> noted;
    for (const auto& p : findings.performed) {
      noted.emplace_back(p.action_index, p.field, p.typed, p.shown);
    }
    EXPECT_THAT(noted, ElementsAre(Noted{0, "Name of charity", std::nullopt, "Red Cross"},
                                   Noted{1, "State", std::nullopt, "Texas"},
                                   Noted{2, "Cash", "already ticked", std::nullopt},
                                   Noted{3, "Amount", std::nullopt, "1,250.00"},
                                   Noted{4, "Continue", std::nullopt, std::nullopt}));
    EXPECT_THAT(s.scripts(), ElementsAre(s.activate()));
    EXPECT_EQ(s.bench.clock.pauses, ms({300, 30}));  // no pause after the shortcut's click
    EXPECT_THAT(s.logs.lines(),
                ElementsAre(line("INFO",
                                 "Pre-check: all 2 fields already correct \u2014 skipping to "
                                 "Continue"),
                            line("INFO", "Clicked 'Continue'")));
  }
}

TEST(ExecuteScreen, ShortcutWithoutNavigationSucceedsAndOneWrongFieldTakesTheFullPath) {
  {
    Screen s(sim::TargetBuilder().screen("S").text_field("Name", "Ann").button("Continue").build());
    ASSERT_TRUE(s.driver.execute_screen({type("Name", "Ann")}));
    EXPECT_THAT(s.pressed(), IsEmpty());
    EXPECT_EQ(s.bench.clock.pauses, ms({300}));
  }
  {
    Screen s(sim::TargetBuilder()
                 .screen("S").text_field("Name", "Ann").text_field("City", "Paris")
                 .button("Continue").screen("T").build());
    ASSERT_TRUE(s.driver.execute_screen({type("Name", "Ann"), type("City", "Lyon"), click({})}));
    EXPECT_THAT(s.first_screen().fields,
                ElementsAre(std::pair<std::string, std::string>{"Name", "Ann"},
                            std::pair<std::string, std::string>{"City", "Lyon"}));
    // Full path: an absent target is the empty label, which finds the first titled button.
    EXPECT_THAT(s.pressed(), ElementsAre("Continue"));
    EXPECT_THAT(s.logs.lines().back(), line("INFO", "Clicked button ''"));
  }
}

TEST(ExecuteScreen, EmptyListAndLoneClick) {
  {
    Screen s(charity_form());
    ASSERT_TRUE(s.driver.execute_screen({}));
    EXPECT_THAT(s.scripts(), ElementsAre(s.activate()));
    EXPECT_EQ(s.bench.clock.pauses, ms({300}));
    EXPECT_THAT(s.pressed(), IsEmpty());
  }
  {
    Screen s(charity_form());
    ASSERT_TRUE(s.driver.execute_screen({click("Continue")}));
    EXPECT_THAT(s.scripts(), ElementsAre(s.activate(), s.activate()));
    EXPECT_EQ(s.bench.clock.pauses, ms({300, 300, 300}));
    EXPECT_THAT(s.pressed(), ElementsAre("Continue"));
    EXPECT_THAT(s.logs.lines(), ElementsAre(line("INFO", "Clicked button 'Continue'")));
  }
}

TEST(ExecuteScreen, OnlyTheLastClickIsPerformedAndNothingAfterIt) {
  Screen s(sim::TargetBuilder()
               .screen("S")
               .text_field("First").text_field("Second")
               .back_button("Back").button("Continue")
               .screen("T")
               .build());
  ASSERT_TRUE(s.driver.execute_screen({click("Back"), type("First", "1"), click("Continue"),
                                       type("Second", "2")}));
  EXPECT_THAT(s.first_screen().fields,
              ElementsAre(std::pair<std::string, std::string>{"First", "1"},
                          std::pair<std::string, std::string>{"Second", ""}));
  EXPECT_THAT(s.pressed(), ElementsAre("Continue"));
  for (const auto& l : s.logs.lines()) EXPECT_THAT(l, ::testing::Not(HasSubstr("Second")));
}

TEST(ExecuteScreen, CheckBoxesAndRadiosClickOnlyWhenNeeded) {
  Screen s(sim::TargetBuilder()
               .screen("S")
               .check_box("On", true)
               .check_box("Off", false)
               .radio("Yes", "answer", true)
               .radio("No", "answer")
               .button("Continue")
               .screen("T")
               .build());
  ASSERT_TRUE(s.driver.execute_screen({toggle(ActionType::Check, "On"),
                                       toggle(ActionType::Uncheck, "Off"),
                                       toggle(ActionType::Radio, "Yes"),
                                       toggle(ActionType::Check, "Missing"), click("Continue")}));
  EXPECT_EQ(s.record().counters.clicks, 1u);  // the radio button only
  const auto& visit = s.first_screen();
  EXPECT_THAT(visit.check_boxes, ElementsAre(std::pair<std::string, int>{"On", 1},
                                             std::pair<std::string, int>{"Off", 0}));
  EXPECT_THAT(visit.radios, ElementsAre(std::pair<std::string, int>{"Yes", 1},
                                        std::pair<std::string, int>{"No", 0}));
  // The radio click is followed by more field actions: pause and capture afresh.
  EXPECT_EQ(s.bench.clock.pauses, ms({300, 30, 300, 300, 300}));
  EXPECT_THAT(s.logs.lines(),
              ElementsAre(line("INFO", "Check 'On'"), line("INFO", "Uncheck 'Off'"),
                          line("INFO", "Radio 'Yes'"),
                          line("WARN",
                               "Soft-skip Check 'Missing': AXCheckBox not found: 'Missing'. "
                               "Available: [\"On\", \"Off\"]"),
                          line("INFO", "Clicked button 'Continue'")));
}

TEST(ExecuteScreen, MissingOptionPressesEscapeAndListsEveryOption) {
  Screen s(sim::TargetBuilder()
               .screen("S")
               .popup("Kind", {"Cash", "", "Stock"})
               .button("Continue")
               .screen("T")
               .build());
  auto r = s.driver.execute_screen({select("Kind", "Property"), click("Continue")});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Option 'Property' not found in 'Kind'. Options: [\"Cash\", \"\", \"Stock\"]");
  EXPECT_EQ(s.scripts().back(), kEscape);
  EXPECT_EQ(s.bench.desktop.world().find(*s.driver.pid(), "AXMenuItem", "Cash"), 0u);  // closed
  EXPECT_THAT(s.pressed(), IsEmpty());
  EXPECT_EQ(s.bench.clock.pauses, ms({300, 400}));
}

TEST(ExecuteScreen, AWrongFieldIsRetriedInEntryAndAgainInVerification) {
  Screen s(sim::TargetBuilder()
               .screen("S")
               .text_field("Name").refuse_pastes(2)
               .button("Continue")
               .screen("T")
               .build());
  ASSERT_TRUE(s.driver.execute_screen({type("Name", "Red Cross"), click("Continue")}));
  EXPECT_THAT(s.first_screen().fields,
              ElementsAre(std::pair<std::string, std::string>{"Name", "Red Cross"}));
  EXPECT_THAT(s.pressed(), ElementsAre("Continue"));
  // The verification retry pastes without a Tab.
  EXPECT_THAT(s.scripts(),
              ElementsAre(s.activate(), kPaste, kTab, kPaste, kTab, kPaste, s.activate()));
  EXPECT_EQ(s.bench.clock.pauses, ms({300, 80, 30, 80, 80, 30, 80, 80, 30, 80, 300, 300}));
  EXPECT_THAT(
      s.logs.lines(),
      ElementsAre(
          line("WARN", "Retry typing 'Red Cross' into 'Name' (field shows '')"),
          line("WARN", "Value 'Red Cross' may not have entered correctly in 'Name' (shows '') "
                       "\u2014 continuing"),
          line("INFO", "Typed 'Red Cross' into 'Name'"),
          line("WARN", "VERIFY FAIL: 'Name' expected 'Red Cross', got '' \u2014 retrying"),
          line("INFO", "Clicked button 'Continue'")));
}

TEST(ExecuteScreen, FieldsStillWrongAfterTheirRetriesFailTheScreen) {
  Screen s(sim::TargetBuilder()
               .screen("S")
               .text_field("Name").refuse_pastes(3)
               .text_field("City").refuse_pastes(3)
               .button("Continue")
               .screen("T")
               .build());
  auto r = s.driver.execute_screen({type("Name", "Ann"), type("City", "Lyon"), click("Continue")});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message,
            "Data entry verification failed \u2014 2 field(s) not set correctly: Field 'Name': "
            "expected 'Ann', got ''; Field 'City': expected 'Lyon', got ''");
  EXPECT_THAT(s.pressed(), IsEmpty());
  const auto lines = s.logs.lines();
  EXPECT_THAT(lines, ::testing::Contains(line(
                         "ERROR", "VERIFY FAILED after retry: Field 'Name': expected 'Ann', got ''")));
  EXPECT_THAT(lines, ::testing::Contains(line(
                         "ERROR", "VERIFY FAILED after retry: Field 'City': expected 'Lyon', got ''")));

  Screen one(sim::TargetBuilder()
                 .screen("S").text_field("Name").refuse_pastes(3).button("Continue")
                 .screen("T").build());
  EXPECT_EQ(one.driver.execute_screen({type("Name", "Ann"), click("Continue")}).error().message,
            "Data entry verification failed \u2014 1 field(s) not set correctly: Field 'Name': "
            "expected 'Ann', got ''");
}

TEST(ExecuteScreen, AScreenThatMovesOnDuringEntryFailsVerificationForEachMissingField) {
  // The target leaves the screen by itself while the option is being chosen; the screen it shows
  // then has no "Name" field and a "Kind" pop-up without the wanted option.
  Screen s(sim::TargetBuilder()
               .screen("S")
               .auto_advance(std::chrono::milliseconds(1000))
               .text_field("Name")
               .popup("Kind", {"Cash"})
               .button("Continue")
               .screen("T")
               .popup("Kind", {"Stock"}, "Stock")
               .button("Continue")
               .build());
  auto r = s.driver.execute_screen({type("Name", "Ann"), select("Kind", "Cash"), click("Continue")});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message,
            "Data entry verification failed \u2014 2 field(s) not set correctly: Field 'Name' not "
            "found during verification (expected 'Ann'); Dropdown 'Kind': expected 'Cash', still "
            "shows 'Stock'");
  EXPECT_THAT(
      s.logs.lines(),
      ::testing::IsSupersetOf(
          {line("ERROR", "VERIFY FAIL: Field 'Name' not found during verification (expected 'Ann')"),
           line("WARN", "VERIFY FAIL: dropdown 'Kind' shows 'Stock', expected 'Cash' \u2014 retrying"),
           line("ERROR",
                "VERIFY FAILED after retry: Dropdown 'Kind': expected 'Cash', still shows 'Stock'")}));
  EXPECT_THAT(s.pressed(), IsEmpty());
}

TEST(ExecuteScreen, APopUpShowingNothingIsRetriedEvenForAnEmptyOption) {
  Screen s(sim::TargetBuilder()
               .screen("S")
               .popup("Kind", {"", "Cash"})
               .button("Continue")
               .screen("T")
               .build());
  ASSERT_TRUE(s.driver.execute_screen({select("Kind", ""), click("Continue")}));
  EXPECT_THAT(s.logs.lines(),
              ::testing::Contains(line(
                  "WARN", "VERIFY FAIL: dropdown 'Kind' shows '', expected '' \u2014 retrying")));
  EXPECT_THAT(s.pressed(), ElementsAre("Continue"));
  // open, choose; then the retry's open and choose
  EXPECT_EQ(s.bench.clock.pauses, ms({300, 400, 400, 400, 400, 300, 300}));
}

TEST(ExecuteScreen, HardErrorsEndTheCallAtOnce) {
  struct Case {
    sim::TargetDef target;
    std::vector<Action> actions;
    std::string message;
  };
  const Case cases[] = {
      {sim::TargetBuilder().screen("S").text_field("Name").button("Continue").build(),
       {type("Zip", "1"), click("Continue")},
       "AXTextField not found: 'Zip'. Available: [\"Name\"]"},
      {sim::TargetBuilder().screen("S").popup("Kind", {"A"}).build(),
       {select("Type", "A")},
       "AXPopUpButton not found: 'Type'. Available: [\"Kind\"]"},
      {sim::TargetBuilder().screen("S").text_field("Name")
           .focus_error(platform::AXError::CannotComplete).build(),
       {type("Name", "x")},
       "Cannot set focused: error -25204"},
      {sim::TargetBuilder().screen("S").button("Continue")
           .press_error(platform::AXError::ActionUnsupported).build(),
       {click("Continue")},
       "AXPress failed: error -25206"},
  };
  for (const auto& c : cases) {
    Screen s(c.target);
    auto r = s.driver.execute_screen(c.actions);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.message);
    EXPECT_THAT(s.pressed(), IsEmpty());
  }

  Screen missing_button(charity_form());
  auto r = missing_button.driver.execute_screen({click("Finish")});
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error().message, ::testing::StartsWith("AXButton not found: 'Finish'. Available: ["));
  EXPECT_THAT(r.error().message, HasSubstr("\"Continue\""));

  Screen fresh(charity_form());
  MacOSDriver unconnected(fresh.bench.platform);
  EXPECT_EQ(unconnected.execute_screen({click("Continue")}).error().message, "Not connected");
}

TEST(ExecuteScreen, DateFieldsAreTypedWithoutSlashes) {
  Screen s(sim::TargetBuilder()
               .screen("S")
               .text_field("Date of donation").format(sim::FieldFormat::Date)
               .button("Continue")
               .screen("T")
               .build());
  ASSERT_TRUE(s.driver.execute_screen({type("Date of donation", "01/15/2025"), click("Continue")}));
  EXPECT_EQ(s.record().pasteboard, "01152025");
  EXPECT_THAT(s.first_screen().fields,
              ElementsAre(std::pair<std::string, std::string>{"Date of donation", "01/15/2025"}));
  EXPECT_THAT(s.logs.lines().front(), line("INFO", "Typed '01152025' into 'Date of donation'"));
}

}  // namespace
}  // namespace korvane::driver

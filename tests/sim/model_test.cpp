// The simulated target as the driver meets it: focus and paste, menus, check boxes and radios,
// clicks, timed screen changes, stale references and the scripted faults.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "sim_test_support.hpp"
#include "support/json_parse.hpp"

namespace korvane::sim {
namespace {

using namespace std::chrono_literals;
using platform::AXError;
using testing::centre;
using testing::click;
using testing::find;
using testing::heading;
using testing::paste;
using testing::text_of;
using testing::walk;

AXError press(Desktop& d, const platform::ElementRef& ref) {
  return d.accessibility().perform_action(ref, "AXPress");
}

AXError focus(Desktop& d, const platform::ElementRef& ref) {
  return d.accessibility().set_bool_attribute(ref, "AXFocused", true);
}

TEST(SimTextField, FocusPasteAndTabCommitWithFormat) {
  struct Case {
    FieldFormat format;
    std::string typed;
    std::string shown;
  } cases[] = {
      {FieldFormat::Plain, "Goodwill", "Goodwill"},
      {FieldFormat::Currency, "1250", "1,250.00"},
      {FieldFormat::Currency, "1,250.00", "1,250.00"},
      {FieldFormat::Currency, "$1450.5", "1,450.50"},
      {FieldFormat::Currency, "80.055", "80.06"},
      {FieldFormat::Currency, "", ""},
      {FieldFormat::Date, "01152025", "01/15/2025"},
      {FieldFormat::Date, "01/15/2025", "01/15/2025"},
      {FieldFormat::Date, "1152025", "1152025"},
  };
  for (const auto& c : cases) {
    Desktop d(TargetBuilder().frontmost().screen("S").text_field("Amount", "old").format(c.format)
                  .text_field("Next").build());
    auto field = find(d, "AXTextField", "Amount");
    ASSERT_EQ(focus(d, field), AXError::Success);
    paste(d, c.typed, /*tab=*/false);
    EXPECT_EQ(text_of(d, field, "AXValue"), c.typed) << "a paste shows what was pasted until Tab";
    testing::run(d, "osascript", {"-e", testing::kTabScript});
    EXPECT_EQ(text_of(d, field, "AXValue"), c.shown) << c.typed;
    auto focused = d.accessibility().copy_attribute(find(d, "AXTextField", "Next"), "AXFocused");
    EXPECT_EQ(std::get<bool>(focused.value), true) << "Tab moves focus on";
  }
}

TEST(SimTextField, PasteGoesToTheFocusedFieldOnlyAndRefusalsCount) {
  Desktop d(TargetBuilder().frontmost().screen("S")
                .text_field("Name")
                .text_field("City").refuse_pastes(1)
                .build());
  auto name = find(d, "AXTextField", "Name");
  auto city = find(d, "AXTextField", "City");

  paste(d, "nowhere");  // nothing has focus yet
  EXPECT_EQ(text_of(d, name, "AXValue"), "");

  click(d, centre(d, city));  // a click gives focus too
  paste(d, "Seattle");
  EXPECT_EQ(text_of(d, city, "AXValue"), "") << "the first paste is refused";
  focus(d, city);
  paste(d, "Seattle");
  EXPECT_EQ(text_of(d, city, "AXValue"), "Seattle");
  EXPECT_EQ(text_of(d, name, "AXValue"), "");
}

TEST(SimPopUp, MenuOpensChoosesAndCloses) {
  for (bool in_window : {false, true}) {
    Desktop d(TargetBuilder().frontmost().menus_in_window(in_window).screen("S")
                  .popup("State", {"Oregon", "Washington"})
                  .build());
    auto popup = find(d, "AXPopUpButton", "State");
    EXPECT_EQ(text_of(d, popup, "AXValue"), "");
    EXPECT_FALSE(find(d, "AXMenuItem", "Oregon"));

    ASSERT_EQ(press(d, popup), AXError::Success);
    std::vector<std::string> items;
    for (auto& seen : walk(d, d.pid()))
      if (seen.role == "AXMenuItem") items.push_back(seen.title);
    EXPECT_EQ(items, (std::vector<std::string>{"Oregon", "Washington"}));
    auto item = find(d, "AXMenuItem", "Washington");
    ASSERT_EQ(press(d, item), AXError::Success);
    EXPECT_EQ(text_of(d, popup, "AXValue"), "Washington");
    EXPECT_FALSE(find(d, "AXMenuItem", "Oregon")) << "choosing closes the menu";
    EXPECT_EQ(press(d, item), AXError::InvalidUIElement) << "items of a closed menu are gone";

    // By clicks: open, choose; Escape closes without choosing.
    click(d, centre(d, popup));
    click(d, centre(d, find(d, "AXMenuItem", "Oregon")));
    EXPECT_EQ(text_of(d, popup, "AXValue"), "Oregon");
    press(d, popup);
    testing::run(d, "osascript", {"-e", testing::kEscapeScript});
    EXPECT_FALSE(find(d, "AXMenuItem", "Oregon"));
    EXPECT_EQ(text_of(d, popup, "AXValue"), "Oregon");
  }
}

TEST(SimPopUp, MenuPlacementFollowsTheTarget) {
  for (bool in_window : {false, true}) {
    Desktop d(TargetBuilder().menus_in_window(in_window).screen("S").popup("P", {"A"}).build());
    press(d, find(d, "AXPopUpButton", "P"));
    auto all = walk(d, d.pid());
    auto menu = std::find_if(all.begin(), all.end(), [](auto& s) { return s.role == "AXMenu"; });
    ASSERT_NE(menu, all.end());
    EXPECT_EQ(menu->depth, in_window ? 1 : 4) << "window child, or child of the pop-up";
  }
}

TEST(SimChoices, CheckBoxesToggleAndRadiosAreExclusive) {
  Desktop d(TargetBuilder().frontmost().screen("S")
                .check_box("Items", false)
                .check_box("Money", true)
                .radio("Sell", "use").radio("Keep", "use", true).radio("Other", "elsewhere", true)
                .build());
  auto items = find(d, "AXCheckBox", "Items");
  auto money = find(d, "AXCheckBox", "Money");
  auto value = [&](const char* role, const char* title) {
    return std::get<std::int64_t>(d.accessibility().copy_attribute(find(d, role, title), "AXValue").value);
  };
  EXPECT_EQ(value("AXCheckBox", "Items"), 0);
  press(d, items);
  click(d, centre(d, money));
  EXPECT_EQ(value("AXCheckBox", "Items"), 1);
  EXPECT_EQ(value("AXCheckBox", "Money"), 0);

  click(d, centre(d, find(d, "AXRadioButton", "Sell")));
  EXPECT_EQ(value("AXRadioButton", "Sell"), 1);
  EXPECT_EQ(value("AXRadioButton", "Keep"), 0);
  EXPECT_EQ(value("AXRadioButton", "Other"), 1) << "other group";
  press(d, find(d, "AXRadioButton", "Sell"));
  EXPECT_EQ(value("AXRadioButton", "Sell"), 1) << "stays chosen";
}

TEST(SimClicks, HitTheTopmostElementOfTheFrontWindowOnly) {
  Desktop d(TargetBuilder().screen("S")
                .popup("P", {"One", "Two", "Three"})
                .check_box("Under the menu")
                .check_box("Hidden").no_geometry()
                .build());
  auto box = find(d, "AXCheckBox", "Under the menu");
  const auto box_centre = centre(d, box);

  click(d, box_centre);
  EXPECT_EQ(text_of(d, box, "AXValue"), "0") << "the target is not frontmost yet";
  d.world().bring_to_front(d.pid());
  click(d, box_centre);
  EXPECT_EQ(text_of(d, box, "AXValue"), "1");

  // The open menu lies over the check box: the click chooses an item instead.
  press(d, find(d, "AXPopUpButton", "P"));
  click(d, box_centre);
  EXPECT_EQ(text_of(d, box, "AXValue"), "1");
  EXPECT_NE(text_of(d, find(d, "AXPopUpButton", "P"), "AXValue"), "");

  // Down on one element and up on another is no click.
  auto& mouse = d.mouse();
  auto source = mouse.create_source(platform::EventSourceState::HIDSystem);
  mouse.post(platform::EventTap::HID, *mouse.create_mouse_event(*source, platform::MouseEventType::LeftMouseDown,
                                                                box_centre, platform::MouseButton::Left));
  mouse.post(platform::EventTap::HID, *mouse.create_mouse_event(*source, platform::MouseEventType::LeftMouseUp,
                                                                {5, 700}, platform::MouseButton::Left));
  EXPECT_EQ(text_of(d, box, "AXValue"), "1");

  auto hidden = find(d, "AXCheckBox", "Hidden");
  EXPECT_EQ(d.accessibility().copy_attribute(hidden, "AXPosition").error, AXError::NoValue);
  EXPECT_EQ(press(d, hidden), AXError::Success) << "an element without geometry is still pressable";
}

TEST(SimClicks, AClickOutsideAnOpenMenuOnlyClosesIt) {
  Desktop d(TargetBuilder().frontmost().screen("S").popup("P", {"A"}).button("Continue").build());
  press(d, find(d, "AXPopUpButton", "P"));
  click(d, centre(d, find(d, "AXButton", "Continue")));
  EXPECT_FALSE(find(d, "AXMenuItem", "A"));
  EXPECT_EQ(heading(d), "S");
  EXPECT_TRUE(d.world().record().buttons.empty());
}

// Each mouse event goes to the topmost thing under its point: the front target's open menu and
// menu bar, floating windows, the front target's window, normal windows of other applications.
TEST(SimWindows, ClicksGoToTheTopmostWindowUnderThePoint) {
  // Heading at y 128, the pop-up at 168 (its menu opens below it, at 192), the box at 200.
  Desktop d(TargetBuilder().frontmost().screen("S")
                .popup("P", {"One", "Two"})
                .check_box("Box")
                .text_field("Name")
                .build());
  auto box = find(d, "AXCheckBox", "Box");
  const auto box_centre = centre(d, box);
  const auto floating =
      d.world().add_window({777, {{110, 190}, {400, 30}}, WindowLevel::Floating});
  d.world().add_window({888, {{0, 0}, {1440, 900}}, WindowLevel::Normal});  // a desktop-wide one
  auto lost = [&] { return d.world().counters().lost_clicks; };

  click(d, box_centre);
  EXPECT_EQ(text_of(d, box, "AXValue"), "0") << "the floating window took the click";
  EXPECT_EQ(d.world().frontmost(), 777) << "and its application came to the front";
  EXPECT_EQ(lost(), 1u);
  focus(d, find(d, "AXTextField", "Name"));
  paste(d, "Goodwill");
  EXPECT_EQ(text_of(d, find(d, "AXTextField", "Name"), "AXValue"), "")
      << "keystrokes go to the application in front";

  // A click on the target's window where no floating window lies brings nothing to the front:
  // the target is not in front, and the normal window behind takes it.
  click(d, {900, 800});
  EXPECT_EQ(d.world().frontmost(), 888);

  d.world().bring_to_front(d.pid());
  click(d, {900, 800});
  EXPECT_EQ(d.world().frontmost(), d.pid()) << "the front target's window lies over normal windows";
  press(d, find(d, "AXPopUpButton", "P"));
  click(d, box_centre);  // on the menu's first item, which lies over the floating window
  EXPECT_EQ(text_of(d, find(d, "AXPopUpButton", "P"), "AXValue"), "One");
  EXPECT_EQ(lost(), 2u);

  // Down on the box and up on the floating window: the target sees no click.
  d.world().update_window(floating, WindowDef{777, {{110, 230}, {400, 30}}, WindowLevel::Floating});
  d.world().mouse_down(box_centre);
  d.world().mouse_up({200, 240});
  EXPECT_EQ(text_of(d, box, "AXValue"), "0");
  EXPECT_EQ(lost(), 3u);
  EXPECT_EQ(d.world().frontmost(), 777);

  // A hidden window takes nothing.
  d.world().update_window(floating, std::nullopt);
  d.world().bring_to_front(d.pid());
  click(d, box_centre);
  EXPECT_EQ(text_of(d, box, "AXValue"), "1");
  EXPECT_EQ(lost(), 3u);

  auto json = json::parse(d.record_json());
  ASSERT_TRUE(json) << json.error().description;
  EXPECT_EQ(json->at("counters").at("lostClicks"), 3u);
}

TEST(SimWindows, TheApplicationsOwnWindowIsAFloatingWindowOfItsOwn) {
  Desktop d(TargetBuilder().frontmost().screen("S").button("Continue").screen("T").build());
  const auto button = centre(d, find(d, "AXButton", "Continue"));
  EXPECT_FALSE(d.own_window().frame()) << "no window until one is reported";
  const platform::Rect frame{{button.x - 10, button.y - 10}, {480, 720}};
  d.own_window().report(frame);
  EXPECT_EQ(d.own_window().frame(), frame);
  click(d, button);
  EXPECT_TRUE(d.world().record().buttons.empty());
  EXPECT_EQ(d.world().frontmost(), kApplicationPid);

  d.own_window().report(std::nullopt);  // hidden
  d.world().bring_to_front(d.pid());
  click(d, button);
  EXPECT_EQ(d.world().record().buttons.size(), 1u);
  EXPECT_EQ(d.world().counters().lost_clicks, 1u);
}

TEST(SimScreens, ButtonsMoveOnAfterTheDelayWithNoHeadingMeanwhile) {
  Desktop d(TargetBuilder().screen("First").text_field("Name").button("Continue")
                .screen("Second").button("Elsewhere", "Fourth")
                .screen("Third")
                .screen("Fourth").back_button()
                .build());
  auto name = find(d, "AXTextField", "Name");
  auto cont = find(d, "AXButton", "Continue");
  ASSERT_EQ(press(d, cont), AXError::Success);
  EXPECT_EQ(heading(d), "") << "loading";
  d.clock().sleep_for(499ms);
  EXPECT_EQ(heading(d), "");
  d.clock().sleep_for(1ms);
  EXPECT_EQ(heading(d), "Second");

  // Every call on an element of the screen that went answers "invalid element".
  auto& ax = d.accessibility();
  EXPECT_EQ(ax.copy_attribute(name, "AXRole").error, AXError::InvalidUIElement);
  EXPECT_EQ(ax.copy_attribute(name, "AXChildren").error, AXError::InvalidUIElement);
  EXPECT_EQ(ax.perform_action(cont, "AXPress"), AXError::InvalidUIElement);
  EXPECT_EQ(ax.set_bool_attribute(name, "AXFocused", true), AXError::InvalidUIElement);

  press(d, find(d, "AXButton", "Elsewhere"));
  d.clock().sleep_for(1s);
  EXPECT_EQ(heading(d), "Fourth");
  press(d, find(d, "AXButton", "Back"));
  d.clock().sleep_for(1s);
  EXPECT_EQ(heading(d), "Second");
}

TEST(SimScreens, WithoutBlankingTheOldScreenStaysUntilTheChange) {
  Desktop d(TargetBuilder().transition(2s, false).screen("First").button("Continue").screen("Second").build());
  press(d, find(d, "AXButton", "Continue"));
  d.clock().sleep_for(1999ms);
  EXPECT_EQ(heading(d), "First");
  d.clock().sleep_for(1ms);
  EXPECT_EQ(heading(d), "Second");
}

TEST(SimFaults, StuckButtonRaceAndInterstitial) {
  Desktop d(TargetBuilder()
                .screen("Stuck").button("Continue").ignore_presses(2)
                .screen("Racing").auto_advance(3s)
                .interstitial()
                .screen("After")
                .build());
  auto button = find(d, "AXButton", "Continue");
  press(d, button);
  press(d, button);
  d.clock().sleep_for(5s);
  EXPECT_EQ(heading(d), "Stuck");
  press(d, button);
  d.clock().sleep_for(500ms);
  EXPECT_EQ(heading(d), "Racing");
  d.clock().sleep_for(2999ms);
  EXPECT_EQ(heading(d), "Racing");
  d.clock().sleep_for(1ms);
  EXPECT_EQ(heading(d), "Enter the average trading price");
  EXPECT_TRUE(find(d, "AXTextField", "Average trading price"));
  press(d, find(d, "AXButton", "Continue"));
  d.clock().sleep_for(500ms);
  EXPECT_EQ(heading(d), "After");

  auto record = d.world().record();
  ASSERT_EQ(record.buttons.size(), 4u);
  EXPECT_TRUE(record.buttons[0].ignored);
  EXPECT_TRUE(record.buttons[1].ignored);
  EXPECT_FALSE(record.buttons[2].ignored);
  EXPECT_EQ(record.buttons[2].screen, "Stuck");
}

TEST(SimFaults, ARaceIsCancelledWhenTheScreenIsLeftFirst) {
  Desktop d(TargetBuilder().screen("A").auto_advance(1s, "C").button("Continue")
                .screen("B").screen("C").build());
  press(d, find(d, "AXButton", "Continue"));
  d.clock().sleep_for(5s);
  EXPECT_EQ(heading(d), "B");
}

TEST(SimFaults, AnApplicationThatQuits) {
  Desktop d(TargetBuilder().quit_after(10s).screen("S").text_field("Name").build());
  auto field = find(d, "AXTextField", "Name");
  d.clock().sleep_for(10s);
  auto app = d.accessibility().create_application(d.pid());
  EXPECT_EQ(d.accessibility().copy_attribute(app, "AXChildren").error, AXError::CannotComplete);
  EXPECT_EQ(d.accessibility().copy_attribute(field, "AXValue").error, AXError::InvalidUIElement);
  EXPECT_EQ(testing::run(d, "pgrep", {"-f", "TurboTax"}).standard_output, "");
}

TEST(SimFaults, AnApplicationThatQuitsWhileAScreenShows) {
  // Counted from the first time the screen shows, whether or not it is still shown then.
  Desktop d(TargetBuilder().screen("A").button("Continue")
                .screen("B").quit_after_shown(2s).button("Back").button("Continue")
                .screen("C").build());
  d.clock().sleep_for(5s);
  EXPECT_EQ(heading(d), "A");
  press(d, find(d, "AXButton", "Continue"));
  d.clock().sleep_for(1500ms);
  ASSERT_EQ(heading(d), "B");
  press(d, find(d, "AXButton", "Back"));
  d.clock().sleep_for(1000ms);
  EXPECT_EQ(testing::run(d, "pgrep", {"-f", "TurboTax"}).standard_output, "");
}

TEST(SimFaults, AnUntrustedProcessIsRefusedUntilTheSettingsGrantIt) {
  DesktopDef def;
  def.trusted = false;
  def.grant_after_settings = 5s;
  def.targets.push_back(TargetBuilder().screen("S").build());
  Desktop d(def);
  auto& ax = d.accessibility();
  auto app = ax.create_application(d.pid());
  EXPECT_EQ(ax.copy_attribute(app, "AXChildren").error, AXError::APIDisabled);
  EXPECT_FALSE(ax.is_process_trusted(false));
  EXPECT_FALSE(ax.is_process_trusted(true));
  EXPECT_EQ(d.world().counters().permission_prompts, 1u);

  testing::run(d, "open", {"x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility"});
  d.clock().sleep_for(4999ms);
  EXPECT_FALSE(ax.is_process_trusted(false));
  d.clock().sleep_for(1ms);
  EXPECT_TRUE(ax.is_process_trusted(false));
  EXPECT_EQ(ax.copy_attribute(app, "AXChildren").error, AXError::Success);
}

TEST(SimFaults, LatencyCostsVirtualTimePerRequestAndLetsScreensMoveOn) {
  Desktop d(TargetBuilder().screen("A").auto_advance(1s).screen("B").build());
  d.world().set_request_latency(100ms);
  const auto start = d.clock().now();
  auto app = d.accessibility().create_application(d.pid());  // no request, so no latency
  for (int i = 0; i < 10; ++i) d.accessibility().copy_attribute(app, "AXRole");
  EXPECT_EQ(d.clock().now() - start, 1s);
  EXPECT_EQ(d.world().current_heading(d.pid()), "B");
}

TEST(SimReferences, CountedPerIdAndReleasedWithTheirHandles) {
  Desktop d(TargetBuilder().screen("S").text_field("Deep").at_depth(21).button("Continue").build());
  {
    auto all = walk(d, d.pid());
    auto deep = std::find_if(all.begin(), all.end(), [](auto& s) { return s.title == "Deep"; });
    ASSERT_NE(deep, all.end());
    EXPECT_EQ(deep->depth, 21);
    EXPECT_GT(d.world().counters().live_references, 20);
  }
  EXPECT_EQ(d.world().counters().live_references, 0);

  auto button = find(d, "AXButton", "Continue");
  auto copy = button;
  EXPECT_EQ(d.world().counters().live_references, 2);
  press(d, button);
  d.clock().sleep_for(1s);
  // The element has gone but the references still count until released.
  EXPECT_EQ(d.world().counters().live_references, 2);
  button = {};
  copy = {};
  EXPECT_EQ(d.world().counters().live_references, 0);
  EXPECT_EQ(d.world().counters().over_releases, 0u);
  EXPECT_GT(d.world().counters().accessibility_requests, 0u);
}

// Requests are counted, and cost latency, as the real API sends messages to the application.
TEST(SimReferences, RequestsCountAsTheRealApiSendsThem) {
  Desktop d(TargetBuilder().screen("S").text_field("Name", "Ann").button("Continue").screen("T")
                .build());
  d.world().set_request_latency(1ms);
  auto field = find(d, "AXTextField", "Name");
  auto before = d.world().counters();
  auto start = d.clock().now();
  // Several attributes in one request.
  const std::vector<std::string> names{"AXRole", "AXValue", "AXHelp"};
  auto answers = d.accessibility().copy_attributes(field, names);
  EXPECT_EQ(d.world().counters().accessibility_requests, before.accessibility_requests + 1);
  EXPECT_EQ(d.clock().now() - start, 1ms);
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(std::get<std::string>(answers[1].value), "Ann");
  EXPECT_EQ(answers[2].error, AXError::AttributeUnsupported);

  // Making the application element sends nothing.
  before = d.world().counters();
  start = d.clock().now();
  auto app = d.accessibility().create_application(d.pid());
  EXPECT_TRUE(app);
  EXPECT_EQ(d.world().counters().accessibility_requests, before.accessibility_requests);
  EXPECT_EQ(d.clock().now(), start);

  // An element that has gone fails the whole request, with one answer of -25202.
  press(d, find(d, "AXButton", "Continue"));
  d.clock().sleep_for(1s);
  before = d.world().counters();
  answers = d.accessibility().copy_attributes(field, names);
  ASSERT_EQ(answers.size(), 3u);
  for (const auto& a : answers) EXPECT_EQ(a.error, AXError::InvalidUIElement);
  EXPECT_EQ(d.world().counters().accessibility_requests, before.accessibility_requests + 1);
  EXPECT_EQ(d.world().counters().invalid_element_answers, before.invalid_element_answers + 1);
}

// A process deployment serves requests from a socket thread while its clock loop advances time.
TEST(SimWorld, ServesRequestsWhileAnotherThreadAdvancesTime) {
  World world;
  TargetBuilder b;
  for (int i = 0; i < 50; ++i) b.screen("Screen " + std::to_string(i)).auto_advance(10ms).text_field("F");
  const auto pid = world.add_target(b.build());
  // Time starts moving once the first request has been served, so the two really overlap
  // however the threads are scheduled.
  std::atomic<bool> serving{false};
  std::thread clock([&] {
    while (!serving.load()) std::this_thread::yield();
    for (int i = 0; i < 600; ++i) world.advance_by(1ms);
  });
  while (world.current_screen(pid) != 49u) {
    const ElementId app = world.application(pid);
    auto children = world.copy_attribute(app, "AXChildren");
    for (ElementId id : std::get<std::vector<ElementId>>(children.value)) {
      world.copy_attribute(id, "AXRole");
      world.release(id);
    }
    world.release(app);
    serving.store(true);
  }
  clock.join();
  EXPECT_EQ(world.counters().live_references, 0);
}

TEST(SimRecord, KeepsWhatEachScreenHeldWhenItWasLeft) {
  Desktop d(TargetBuilder().frontmost().banner("2025 TAXES")
                .screen("Charity").heading("Select all that apply.")
                .text_field("Name").check_box("Items").radio("Yes", "g").popup("State", {"Oregon"})
                .button("Continue")
                .screen("Done")
                .build());
  EXPECT_EQ(heading(d), "Charity") << "headings that never name a screen are passed over";
  focus(d, find(d, "AXTextField", "Name"));
  paste(d, "Goodwill");
  press(d, find(d, "AXCheckBox", "Items"));
  press(d, find(d, "AXRadioButton", "Yes"));
  press(d, find(d, "AXPopUpButton", "State"));
  press(d, find(d, "AXMenuItem", "Oregon"));
  press(d, find(d, "AXButton", "Continue"));
  d.clock().sleep_for(1s);

  auto r = d.world().record();
  ASSERT_EQ(r.screens.size(), 2u);
  const auto& left = r.screens[0];
  EXPECT_EQ(left.heading, "Charity");
  ASSERT_TRUE(left.left_at.has_value());
  EXPECT_EQ(left.fields, (std::vector<std::pair<std::string, std::string>>{{"Name", "Goodwill"}}));
  EXPECT_EQ(left.popups, (std::vector<std::pair<std::string, std::string>>{{"State", "Oregon"}}));
  EXPECT_EQ(left.check_boxes, (std::vector<std::pair<std::string, int>>{{"Items", 1}}));
  EXPECT_EQ(left.radios, (std::vector<std::pair<std::string, int>>{{"Yes", 1}}));
  EXPECT_FALSE(r.screens[1].left_at.has_value());
  EXPECT_EQ(r.pasteboard, "Goodwill");

  auto parsed = json::parse(d.record_json());
  ASSERT_TRUE(parsed) << parsed.error().description;
  const nlohmann::json& record = *parsed;
  EXPECT_EQ(record.at("screens").at(0).at("fields").at("Name"), "Goodwill");
  EXPECT_EQ(record.at("screens").at(0).at("checkBoxes").at("Items"), 1);
  EXPECT_TRUE(record.at("screens").at(1).at("leftAt").is_null());
  EXPECT_EQ(record.at("buttons").at(0).at("title"), "Continue");
  EXPECT_EQ(record.at("counters").at("liveReferences"), 0);
  EXPECT_EQ(record.at("scripts").size(), 2u);
}

}  // namespace
}  // namespace korvane::sim

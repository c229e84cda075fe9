// Scenario files and mirror mode.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "automation/guide/guide.hpp"
#include "sample_guide.hpp"
#include "sim/web_content.hpp"
#include "sim_test_support.hpp"

namespace korvane::sim {
namespace {

using namespace std::chrono_literals;
using testing::sample_guide;
using testing::source_dir;
using guide::ActionType;
using testing::find;
using testing::heading;

// Each scenario is loaded, started and given a second on its own desktop's clock. As many
// processes must then be running as the file has targets, so a target that never starts or stops
// early fails here. The asserts end the whole test at the first bad file, and files after it in
// the directory are not tried.
TEST(SimScenario, EveryExampleFileLoadsAndRuns) {
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(source_dir() / "sim/scenarios")) {
    if (entry.path().extension() != ".json") continue;
    ++files;
    auto def = load_scenario(entry.path());
    ASSERT_TRUE(def.has_value()) << def.error();
    ASSERT_FALSE(def->targets.empty()) << entry.path();
    Desktop d(*def);
    d.clock().sleep_for(1s);
    EXPECT_EQ(d.world().running_pids().size(), def->targets.size()) << entry.path();
  }
  // Without this check, a directory with no .json file would pass, because the loop body would
  // never get as far as an expectation.
  EXPECT_GT(files, 0);
}

// One document sets most optional keys, then each is looked up in the parsed definition. The start
// screen is given by its id, "two", while autoAdvanceTo names a heading, "One". The element
// indices below follow the order in the JSON, so a new element belongs at the end of its list.
TEST(SimScenario, ReadsElementsAndFaults) {
  auto def = read_scenario(R"({
    "trusted": false, "grantTrustAfterSeconds": null, "requestLatencySeconds": 0.25,
    "targets": [{"pid": 77, "frontmost": true, "transitionSeconds": 0, "start": "two",
      "screens": [
        {"heading": "One", "elements": [{"button": "Continue", "ignorePresses": 2}]},
        {"heading": "Two", "id": "two", "autoAdvanceSeconds": 1.5, "autoAdvanceTo": "One",
         "elements": [
           {"textField": "Amount", "format": "currency", "refusePastes": 1, "description": "Amount paid"},
           {"textField": "Deep", "depth": 21},
           {"role": "AXLink", "title": "Learn more", "geometry": false},
           {"checkBox": "Items", "checked": true, "pressError": -25204},
           {"radio": "Yes", "group": "g", "chosen": true},
           {"button": "Back", "effect": "back", "position": [10, 20], "size": [80, 20]}]}]}]})");
  // This has to be an assert: every line below dereferences def, which holds an error and no value
  // when reading failed.
  ASSERT_TRUE(def.has_value()) << def.error();
  EXPECT_FALSE(def->trusted);
  // A JSON null is accepted here and reads as no value, not as zero seconds.
  EXPECT_FALSE(def->grant_after_settings.has_value());
  // Seconds in the file may be fractions and are kept as durations, so 0.25 becomes 250ms and the
  // 1.5 of the second screen becomes 1500ms.
  EXPECT_EQ(def->request_latency, 250ms);
  const TargetDef& t = def->targets.at(0);
  EXPECT_EQ(t.pid, 77);
  EXPECT_EQ(t.transition_delay, 0ms);
  EXPECT_EQ(t.screens[0].elements[0].ignore_presses, 2);
  const ScreenDef& two = t.screens[1];
  EXPECT_EQ(two.auto_advance, std::optional<Duration>(1500ms));
  EXPECT_EQ(two.elements[0].format, FieldFormat::Currency);
  EXPECT_EQ(two.elements[0].refuse_pastes, 1);
  EXPECT_EQ(two.elements[0].description, "Amount paid");
  // The entry at index 1 is the outermost wrapping group and the text field lies somewhere beneath
  // it. The wrapping takes up one place in the list, so the link stays at index 2.
  EXPECT_EQ(two.elements[1].role, "AXGroup") << "wrapped down to depth 21";
  EXPECT_FALSE(two.elements[2].geometry);
  // A ticked box holds the integer 1, not a boolean, which is why the value is built from
  // std::int64_t.
  EXPECT_EQ(two.elements[3].value, Value(std::int64_t{1}));
  EXPECT_EQ(two.elements[3].press_error, platform::AXError::CannotComplete);
  EXPECT_EQ(two.elements[4].group, "g");
  EXPECT_EQ(two.elements[5].effect, ButtonEffect::Back);

  Desktop d(*def);
  EXPECT_EQ(d.world().current_heading(77), "Two");
  // The scenario starts untrusted, so trust is granted before the tree is searched for the check
  // box.
  d.world().set_trusted(true);
  d.world().set_request_latency({});  // otherwise the walk outlasts the screen's 1.5 seconds
  auto box = find(d, "AXCheckBox", "Items");
  // The pressError from the JSON must come back as the result of a real press, not just sit in the
  // definition.
  EXPECT_EQ(d.accessibility().perform_action(box, "AXPress"), platform::AXError::CannotComplete);
}

TEST(SimScenario, ReadsWindowsOfOtherApplicationsAndTheApplicationsOwn) {
  auto def = read_scenario(R"({"targets": [{"frontmost": true, "screens": [
      {"heading": "S", "elements": [{"button": "Continue"}]}]}],
    "windows": [{"pid": 777, "frame": [0, 0, 50, 50.5]}, {"frame": [10, 20, 30, 40], "level": "normal"}],
    "appWindow": [150, 160, 480, 720]})");
  ASSERT_TRUE(def.has_value()) << def.error();
  ASSERT_EQ(def->windows.size(), 2u);
  EXPECT_EQ(def->windows[0].pid, 777);
  EXPECT_EQ(def->windows[0].frame, (platform::Rect{{0, 0}, {50, 50.5}}));
  // The first window gives no level and the second no pid, so these lines also pin the defaults:
  // Floating for the level and 0 for the pid.
  EXPECT_EQ(def->windows[0].level, WindowLevel::Floating);
  EXPECT_EQ(def->windows[1].pid, 0);
  EXPECT_EQ(def->windows[1].level, WindowLevel::Normal);
  EXPECT_EQ(def->app_window, (platform::Rect{{150, 160}, {480, 720}}));

  Desktop d(*def);
  EXPECT_EQ(d.own_window().frame(), def->app_window) << "the desktop reports the application's window";
  // The click goes to a point on the desktop, not to the element, so whichever window covers that
  // point takes it. The application's window spans x from 150 to 630 and y from 160 to 880. An
  // AXPress on the button would not test this.
  testing::click(d, testing::centre(d, find(d, "AXButton", "Continue")));
  EXPECT_TRUE(d.world().record().buttons.empty()) << "the application's window lies over Continue";
}

// Each setting is given once and left out once where it matters, so the defaults are checked along
// with the parsing: the helper has no modalPresses and reads as None, and the second busy spell
// has no afterSeconds and starts at 0s.
TEST(SimScenario, ReadsWhatARealDesktopDoes) {
  auto def = read_scenario(R"({"targets": [
      {"helper": true, "screens": []},
      {"frontmost": true, "modalPresses": "all",
       "busy": [{"afterSeconds": 2, "seconds": 4}, {"seconds": 0.5}],
       "screens": [{"heading": "S", "elements": [{"checkBox": "Items"}]}]}]})");
  ASSERT_TRUE(def.has_value()) << def.error();
  EXPECT_TRUE(def->targets[0].helper);
  EXPECT_EQ(def->targets[0].modal_presses, ModalPresses::None);
  const TargetDef& t = def->targets[1];
  EXPECT_FALSE(t.helper);
  EXPECT_EQ(t.modal_presses, ModalPresses::All);
  ASSERT_EQ(t.busy.size(), 2u);
  EXPECT_EQ(t.busy[0].after, 2s);
  EXPECT_EQ(t.busy[0].length, 4s);
  EXPECT_EQ(t.busy[1].after, 0s);
  EXPECT_EQ(t.busy[1].length, 500ms);
  auto popups = read_scenario(R"({"targets": [{"modalPresses": "popUps", "screens": []}]})");
  ASSERT_TRUE(popups.has_value()) << popups.error();
  EXPECT_EQ(popups->targets[0].modal_presses, ModalPresses::PopUps);

  // Busy has two shapes: a target takes an array of spells, as above, while a screen takes one
  // object, as here.
  auto web = read_scenario(R"({"targets": [
      {"webEngine": "electron", "webTreeSeconds": 0.5,
       "screens": [{"heading": "S", "busy": {"afterSeconds": 1, "seconds": 3}}]},
      {"webEngine": "chromium", "screens": []}, {"webEngine": "webkit", "screens": []}]})");
  ASSERT_TRUE(web.has_value()) << web.error();
  EXPECT_EQ(web->targets[0].web_engine, WebEngine::Electron);
  EXPECT_EQ(web->targets[0].web_tree_delay, 500ms);
  ASSERT_TRUE(web->targets[0].screens[0].busy.has_value());
  EXPECT_EQ(web->targets[0].screens[0].busy->after, 1s);
  EXPECT_EQ(web->targets[0].screens[0].busy->length, 3s);
  EXPECT_EQ(web->targets[1].web_engine, WebEngine::Chromium);
  // This target gives no webTreeSeconds, so 300ms is the default delay. Changing that default
  // means changing this line.
  EXPECT_EQ(web->targets[1].web_tree_delay, 300ms);
  EXPECT_EQ(web->targets[2].web_engine, WebEngine::WebKit);
}

TEST(SimScenario, ErrorsSayWhatIsWrongAndWhere) {
  // Each case pairs a faulty scenario with a piece of the message it must give. The piece is often
  // only the tail of the path plus the reason, such as "elements[0].format: ...", so wording
  // outside it can change freely. A new key or check in the reader should get a case here.
  struct Case {
    const char* json;
    const char* message;
  } cases[] = {
      {"{\"targets\": [", "scenario is not valid JSON: "},
      {"{\n  \"targets\": [}", "at line 2 column"},
      {"[]", "scenario: expected an object"},
      {"{}", "scenario.targets: expected an array of targets"},
      {R"({"targets": [], "colour": 1})", "scenario: unknown key 'colour'"},
      {R"({"trusted": "yes", "targets": []})", "scenario.trusted: expected true or false"},
      {R"({"targets": [{"screens": [{"heading": 5}]}]})",
       "scenario.targets[0].screens[0].heading: expected a string"},
      {R"({"targets": [{"screens": [{"elements": [{"colour": "red"}]}]}]})",
       "scenario.targets[0].screens[0].elements[0]: no kind"},
      {R"({"targets": [{"screens": [{"elements": [{"button": "A", "text": "B"}]}]}]})",
       "both 'button' and 'text' given"},
      {R"({"targets": [{"screens": [{"elements": [{"button": "A", "colour": 1}]}]}]})",
       "scenario.targets[0].screens[0].elements[0]: unknown key 'colour'"},
      {R"({"targets": [{"screens": [{"elements": [{"textField": "A", "format": "money"}]}]}]})",
       "elements[0].format: expected \"plain\", \"currency\" or \"date\", not \"money\""},
      {R"({"targets": [{"screens": [{"elements": [{"popup": "State"}]}]}]})",
       "elements[0].options: expected an array of option titles"},
      {R"({"targets": [{"screens": [{"elements": [{"button": "Go", "goTo": "Nowhere"}]}]}]})",
       "button 'Go' goes to no screen 'Nowhere'"},
      {R"({"targets": [{"start": "Nowhere", "screens": []}]})",
       "scenario.targets[0].start: no screen has the id or heading 'Nowhere'"},
      {R"({"targets": [{"screens": [{"elements": [{"textField": "A", "depth": 2}]}]}]})",
       "depth: elements of a screen lie at depth 3 or deeper"},
      {R"({"targets": [{"screens": [{"autoAdvanceSeconds": -1}]}]})",
       "autoAdvanceSeconds: expected a number of seconds, not negative"},
      {R"({"targets": [{"pid": 5, "screens": []}, {"pid": 5, "screens": []}]})",
       "scenario.targets[1].pid: 5 is used twice"},
      {R"({"targets": [{"menus": "sheet", "screens": []}]})", "menus: expected \"popup\" or \"window\""},
      {R"({"targets": [{"mirror": {"guide": "no-such-guide.json"}}]})",
       "scenario.targets[0].mirror.guide: cannot read"},
      {R"({"targets": [{"mirror": {"guide": "g.json", "races": {"x": 1}}}]})",
       "mirror.races: 'x' is not a screen position"},
      {R"({"targets": [{"mirror": {"guide": "g.json"}, "screens": []}]})",
       "a target has either screens or a mirror, not both"},
      {R"({"targets": [], "windows": [{"pid": 7}]})", "scenario.windows[0].frame: expected [x, y, width, height]"},
      {R"({"targets": [], "windows": [{"frame": [1, 2, -3, 4]}]})", "windows[0].frame: a width or height below 0"},
      {R"({"targets": [], "windows": [{"frame": [1, 2, 3, 4], "level": "top"}]})",
       "windows[0].level: expected \"floating\" or \"normal\", not \"top\""},
      {R"({"targets": [], "windows": [{"frame": [1, 2, 3, 4], "owner": 1}]})", "windows[0]: unknown key 'owner'"},
      {R"({"targets": [], "appWindow": [1, 2, 3]})", "scenario.appWindow: expected [x, y, width, height]"},
      {R"({"targets": [{"busy": {"seconds": 1}, "screens": []}]})", "targets[0].busy: expected an array of spells"},
      {R"({"targets": [{"busy": [{"afterSeconds": 1}], "screens": []}]})",
       "targets[0].busy[0].seconds: expected a number of seconds, not negative"},
      {R"({"targets": [{"busy": [{"seconds": 1, "every": 2}], "screens": []}]})",
       "targets[0].busy[0]: unknown key 'every'"},
      {R"({"targets": [{"modalPresses": "buttons", "screens": []}]})",
       "targets[0].modalPresses: expected \"popUps\", \"all\" or \"none\", not \"buttons\""},
      {R"({"targets": [{"helper": 1, "screens": []}]})", "targets[0].helper: expected true or false"},
      {R"({"targets": [{"webEngine": "gecko", "screens": []}]})",
       "targets[0].webEngine: expected \"webkit\", \"electron\" or \"chromium\", not \"gecko\""},
      {R"({"targets": [{"screens": [{"busy": [{"seconds": 1}]}]}]})",
       "targets[0].screens[0].busy: expected an object"},
      {R"({"targets": [{"mirror": {"guide": "g.json", "busyScreens": {"1": {"afterSeconds": 1}}}}]})",
       "mirror.busyScreens.1.seconds: expected a number of seconds, not negative"},
  };
  for (const auto& c : cases) {
    auto def = read_scenario(c.json);
    // Asking for the error of a result that holds a value is undefined, so an accepted document
    // ends the test here and prints its JSON.
    ASSERT_FALSE(def.has_value()) << c.json;
    EXPECT_NE(def.error().find(c.message), std::string::npos) << def.error();
  }
}

TEST(SimScenario, MirrorReadsItsGuideRelativeToTheFile) {
  auto def = load_scenario(source_dir() / "sim/scenarios/mirror-plain.json");
  ASSERT_TRUE(def.has_value()) << def.error();
  // Sixteen screens are the fifteen of the guide and the closing list of charities.
  EXPECT_EQ(def->targets.at(0).screens.size(), 16u);

  // A file that cannot be opened comes back as an error result, like a parse error.
  auto missing = load_scenario(source_dir() / "sim/scenarios/no-such-file.json");
  ASSERT_FALSE(missing.has_value());
  EXPECT_NE(missing.error().find("Cannot read scenario"), std::string::npos);
}

// Every guide screen, in order, as its own screen of the target, closed by the list screen.
TEST(SimMirror, ShowsEveryGuideScreenWithWhatItsActionsNeed) {
  // The headings are compared as whole vectors, so a missing, doubled or swapped screen fails as
  // surely as a wrong name.
  const auto g = sample_guide();
  const TargetDef t = mirror_target(g);
  std::vector<std::string> headings;
  for (const auto& s : t.screens) headings.push_back(s.heading);
  std::vector<std::string> expected;
  for (const auto& c : g.charities)
    for (const auto& s : c.screens) expected.push_back(s.screen_name);
  expected.push_back("Your charities and donations");
  EXPECT_EQ(headings, expected);

  Desktop d(t);
  EXPECT_EQ(heading(d), "Let's enter your charities one at a time");
  EXPECT_TRUE(find(d, "AXHeading", "2025 TAXES"));
  for (const char* label : {"Name of charity", "Street address", "City", "ZIP code"})
    EXPECT_TRUE(find(d, "AXTextField", label)) << label;
  for (const char* button : {"Continue", "Done", "Back"}) EXPECT_TRUE(find(d, "AXButton", button));
  // The press opens the pop-up's menu, and the walk that follows collects its items from the tree.
  // The press must therefore come first. The comparison also fixes the order of the states.
  d.accessibility().perform_action(find(d, "AXPopUpButton", "State"), "AXPress");
  std::vector<std::string> states;
  for (auto& seen : testing::walk(d, d.pid()))
    if (seen.role == "AXMenuItem") states.push_back(seen.title);
  EXPECT_EQ(states, us_state_names());

  // The ids count guide screens from 0, so "guide screen 1" is the second screen. Jumping by id
  // avoids having to fill in and leave the screens before it.
  d.world().show_screen(d.pid(), "guide screen 1");
  EXPECT_TRUE(find(d, "AXHeading", "Select all that apply."));
  EXPECT_EQ(testing::text_of(d, find(d, "AXCheckBox", "Money (cash, check, or credit card)"), "AXValue"), "1")
      << "a box the guide clears starts ticked";
  d.world().show_screen(d.pid(), "guide screen 7");
  EXPECT_TRUE(find(d, "AXPopUpButton", "How did you get the item?"));
  EXPECT_TRUE(find(d, "AXRadioButton", "Owned more than one year"));
  EXPECT_TRUE(find(d, "AXTextField", "Date acquired"));
}

// The positions in the options count guide screens before anything is dropped or inserted.
// Dropping 9 moves guide screen 10 to index 9 and guide screen 12 to 11. The interstitial before
// 13 then takes index 12, which puts guide screen 13 back at 13. The total is 15 - 1 + 1 + 1 = 16
// with the closing list. Positions 0, 2 and 4 lie before the drop and keep their indices.
TEST(SimMirror, FaultsByScreenPosition) {
  const auto g = sample_guide();
  MirrorOptions options;
  options.dropped = {9};
  options.interstitials_before = {13};
  options.stuck_buttons = {{0, 2}};
  options.missing_options = {0};
  options.races = {{2, 3s}};
  // The first duration is the wait before the spell and the second its length.
  options.busy_screens = {{4, BusySpell{1s, 2500ms}}};
  const TargetDef t = mirror_target(g, options);
  ASSERT_EQ(t.screens.size(), 16u);
  EXPECT_EQ(t.screens[9].heading, "Your charities and donations") << "Uncommon situations dropped";
  EXPECT_EQ(t.screens[12].heading, "Enter the average trading price");
  EXPECT_EQ(t.screens[13].heading, "Tell us about the stock you donated");
  EXPECT_EQ(t.screens[2].auto_advance, std::optional<Duration>(3s));
  ASSERT_TRUE(t.screens[4].busy.has_value());
  EXPECT_EQ(t.screens[4].busy->length, 2500ms);
  for (const auto& e : t.screens[0].elements) {
    if (e.role == "AXButton" && e.title != "Back") {
      EXPECT_EQ(e.ignore_presses, 2) << e.title;
    }
    // The option taken away is the one the guide selects on this screen, so the list still looks
    // normal with 50 entries but lacks the entry a run needs.
    if (e.role == "AXPopUpButton") {
      EXPECT_EQ(e.options.size(), 50u);
      EXPECT_EQ(std::count(e.options.begin(), e.options.end(), "Washington"), 0);
    }
  }
}

// Walks the tree depth first and adds to the caller's count and sets, which it never resets, so
// the caller passes fresh ones for each tree. Because the titles are shared by all levels, a
// repeat is caught even between elements in different branches. Untitled elements count towards
// the total but are exempt from the uniqueness check.
void count_elements(const std::vector<ElementDef>& elements, std::size_t& count,
                    std::set<std::string>& titles, std::set<std::string>& roles) {
  for (const auto& e : elements) {
    ++count;
    roles.insert(e.role);
    if (!e.title.empty()) {
      EXPECT_TRUE(titles.insert(e.title).second) << "twice: " << e.title;
    }
    count_elements(e.children, count, titles, roles);
  }
}

TEST(SimWebContent, ExactlyTheElementsAskedForAndNoHeading) {
  // The small sizes test the edges, where a group and its children may not fit the number asked
  // for.
  for (std::size_t n : {0, 1, 2, 3, 37, 2000}) {
    std::size_t count = 0;
    std::set<std::string> titles, roles;
    count_elements(web_content(n), count, titles, roles);
    EXPECT_EQ(count, n);
    EXPECT_EQ(roles.count("AXHeading"), 0u);
    // The full set of roles is checked only at 2000, since one or two elements cannot show five
    // roles.
    if (n == 2000) {
      EXPECT_EQ(roles, (std::set<std::string>{"AXButton", "AXGroup", "AXLink", "AXStaticText",
                                              "AXTextField"}));
    }
  }
  // A mirror puts it after each screen's own elements, the end screen's too.
  MirrorOptions options;
  options.filler_elements = 100;
  const TargetDef plain = mirror_target(sample_guide());
  const TargetDef padded = mirror_target(sample_guide(), options);
  // The loop indexes both targets with the same i, so the screen counts must agree first. The size
  // assert inside the loop does the same for j.
  ASSERT_EQ(padded.screens.size(), plain.screens.size());
  for (std::size_t i = 0; i < plain.screens.size(); ++i) {
    const auto& own = plain.screens[i].elements;
    const auto& all = padded.screens[i].elements;
    ASSERT_GT(all.size(), own.size());
    // Each screen's own elements must keep their places at the front, so filler placed before or
    // among them shows up as a differing title.
    for (std::size_t j = 0; j < own.size(); ++j) EXPECT_EQ(all[j].title, own[j].title);
  }
}

// Plays the guide on its mirror through the seams, as a user would, and checks the record.
TEST(SimMirror, PlayingTheGuideLeavesItsValuesInTheRecord) {
  // The guide and the mirror are walked in step: perform a screen's actions, press its button,
  // wait, then expect the next screen's heading. The heading assert stops the run at the first
  // screen that did not advance, before later lookups fail for the same reason.
  const auto g = sample_guide();
  MirrorOptions options;
  options.frontmost = true;
  Desktop d(mirror_target(g, options));
  auto& ax = d.accessibility();
  for (const auto& charity : g.charities) {
    for (const auto& screen : charity.screens) {
      ASSERT_EQ(heading(d), screen.screen_name);
      for (const auto& a : screen.actions) {
        const std::string label = a.field_label.value_or(""), target = a.target.value_or("");
        std::string value = a.value.value_or("");
        switch (a.type) {
          case ActionType::Type:
            // The fields do their own formatting, so only what a user would type is pasted. A date
            // of 03/14/2025 goes in as 03142025 and is recorded with its slashes again.
            std::erase(value, '$');
            if (label.find("Date") == 0) std::erase(value, '/');
            // The paste names no field, so the focus must be set first.
            ax.set_bool_attribute(find(d, "AXTextField", label), "AXFocused", true);
            testing::paste(d, value);
            break;
          case ActionType::Select: {
            ax.perform_action(find(d, "AXPopUpButton", label), "AXPress");
            // The guide may write a state as "WA" or "oregon", while the menu items carry full
            // names and are looked up by title. A new spelling in the sample guide needs its own
            // mapping here.
            const std::string wanted = value == "WA" ? "Washington" : value == "oregon" ? "Oregon" : value;
            ASSERT_EQ(ax.perform_action(find(d, "AXMenuItem", wanted), "AXPress"), platform::AXError::Success);
            break;
          }
          case ActionType::Check:
          case ActionType::Uncheck:
          case ActionType::Radio: {
            const char* role = a.type == ActionType::Radio ? "AXRadioButton" : "AXCheckBox";
            auto box = find(d, role, target);
            const bool on = testing::text_of(d, box, "AXValue") == "1";
            // A click toggles a box, so it is clicked only if its state is wrong: Check clicks
            // when on is false, Uncheck when on is true. The Money box starts at 1, so Uncheck
            // compares true with true and clicks it to 0. Radio buttons are clicked whatever their
            // state.
            if (a.type == ActionType::Radio || on == (a.type == ActionType::Uncheck))
              testing::click(d, testing::centre(d, box));
            break;
          }
          // Nothing is pressed here, because the press that leaves the screen comes once after the
          // loop.
          case ActionType::Click:
            break;
        }
      }
      // The last action's target names the button that leaves the screen, with "Continue" when it
      // has none. The guide must therefore put that click last, and a screen needs at least one
      // action, as back() on an empty vector is undefined.
      ax.perform_action(find(d, "AXButton", screen.actions.back().target.value_or("Continue")), "AXPress");
      // Gives the target time to change screens before the next heading is read.
      d.clock().sleep_for(1s);
    }
  }
  EXPECT_EQ(heading(d), "Your charities and donations");

  const Record r = d.world().record();
  ASSERT_EQ(r.screens.size(), 16u);
  // Returns the first value recorded under a title. The marker keeps a field that was never
  // recorded distinct from one recorded as empty.
  auto field = [&](std::size_t screen, const std::string& title) {
    for (const auto& [k, v] : r.screens[screen].fields)
      if (k == title) return v;
    return std::string("<missing>");
  };
  EXPECT_EQ(field(0, "Name of charity"), "Goodwill Industries of the Pacific Northwest");
  EXPECT_EQ(r.screens[0].popups, (std::vector<std::pair<std::string, std::string>>{{"State", "Washington"}}));
  // Both boxes are compared, so this covers a box that was ticked and one that was cleared.
  EXPECT_EQ(r.screens[1].check_boxes,
            (std::vector<std::pair<std::string, int>>{{"Items (such as clothing or furniture)", 1},
                                                      {"Money (cash, check, or credit card)", 0}}));
  EXPECT_EQ(field(2, "Date of donation (MM/DD/YYYY)"), "03/14/2025");
  EXPECT_EQ(field(2, "Fair market value"), "180.00");
  EXPECT_EQ(field(6, "Fair market value"), "1,450.00");
  EXPECT_EQ(r.screens[7].radios,
            (std::vector<std::pair<std::string, int>>{{"Owned more than one year", 1}, {"None of the above", 0}}));
  EXPECT_EQ(field(14, "Average trading price"), "80.05");
  // The elements found during the run were held by locals and temporaries that are gone by now, so
  // any reference still counted has leaked. Zero invalid answers means no call used an element of
  // a screen already left, which holds because each element is looked up again just before its
  // use.
  EXPECT_EQ(r.counters.live_references, 0);
  EXPECT_EQ(r.counters.invalid_element_answers, 0u);
}

}  // namespace
}  // namespace korvane::sim

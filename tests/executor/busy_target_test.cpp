// A target that is busy for a while (it recalculates, saves or loads its next page) only makes a
// run longer: every value, box, option and press ends up as in a run without the spell, and no
// screen is listed. One that stays busy fails the run saying so; a stop or a quit meanwhile ends
// the run as a stop or as a quit, never as a screen that was or was not reached.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <map>

#include "automation/macos_driver/macos_driver.hpp"
#include "engine_fixture.hpp"
#include "sim/sample_guide.hpp"

namespace korvane::executor::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using sim::testing::sample_guide;
using std::chrono::milliseconds;
using std::chrono::seconds;

// Where something happens: just before the n-th request or tool run of a kind reaches the target
// (counted from the end when negative: -1 is the last of a clean run), or a while after it.
enum class Op { Capture, Press, Focus, MouseDown, Pbcopy, Tab, Activate };
struct At {
  Op op;
  int nth;
  milliseconds delay{0};
};

// What happens there.
enum class Happening { Busy, Stop, Quit, Refuse };  // Refuse: the next read, at once

// Stands between the engine and the simulated desktop, counting what passes and starting busy
// spells (or a stop, or a quit) at the chosen moments, as a target that begins a long task right
// then would.
class SpellTrigger final : public platform::Accessibility,
                           public platform::MouseEvents,
                           public platform::Processes {
 public:
  struct Spell {
    At at;
    milliseconds length{0};
    Happening event = Happening::Busy;
  };

  explicit SpellTrigger(Harness& h) : h_(h) {}

  int count(Op op) const {
    auto it = counts_.find(op);
    return it == counts_.end() ? 0 : it->second;
  }
  // When the last event was made to happen, and how many progress records had been sent then.
  std::chrono::steady_clock::time_point happened{};
  std::size_t records_at_event = 0;
  std::size_t scripts_at_event = 0;

  platform::Platform platform() {
    return platform::Platform{*this, *this, *this, h_.clock, h_.platform.paths,
                              h_.platform.own_window, h_.platform.pasteboard};
  }

  std::vector<Spell> spells;

  // Accessibility.
  platform::ElementRef create_application(std::int32_t pid) override {
    return ax().create_application(pid);
  }
  platform::AttributeResult copy_attribute(const platform::ElementRef& e,
                                           std::string_view attribute) override {
    return ax().copy_attribute(e, attribute);
  }
  std::vector<platform::AttributeResult> copy_attributes(
      const platform::ElementRef& e, std::span<const std::string> attributes) override {
    seen(Op::Capture);
    return ax().copy_attributes(e, attributes);
  }
  platform::AXError perform_action(const platform::ElementRef& e,
                                   std::string_view action) override {
    seen(Op::Press);
    return ax().perform_action(e, action);
  }
  platform::AXError set_bool_attribute(const platform::ElementRef& e, std::string_view attribute,
                                       bool value) override {
    if (attribute == "AXFocused") seen(Op::Focus);
    return ax().set_bool_attribute(e, attribute, value);
  }
  bool is_process_trusted(bool prompt) override { return ax().is_process_trusted(prompt); }
  platform::AXError set_messaging_timeout(float s) override {
    return ax().set_messaging_timeout(s);
  }

  // Mouse.
  std::optional<Source> create_source(platform::EventSourceState state) override {
    return mouse().create_source(state);
  }
  std::optional<Event> create_mouse_event(const Source& source, platform::MouseEventType type,
                                          platform::Point point,
                                          platform::MouseButton button) override {
    return mouse().create_mouse_event(source, type, point, button);
  }
  void post(platform::EventTap tap, const Event& event) override {
    if (event.type == platform::MouseEventType::LeftMouseDown) seen(Op::MouseDown);
    mouse().post(tap, event);
  }

  // Processes.
  Result<platform::RunOutput> run(const std::string& program, const std::vector<std::string>& args,
                                  const platform::RunOptions& options) override {
    if (program == "pbcopy") seen(Op::Pbcopy);
    if (program == "osascript" && args.size() == 2 && args[1] == driver::kTabScript) seen(Op::Tab);
    if (program == "osascript" && args.size() == 2 &&
        args[1] == driver::activate_script(h_.desktop.pid()))
      seen(Op::Activate);
    return h_.processes.run(program, args, options);
  }
  Result<> start(const std::string& program, const std::vector<std::string>& args,
                 const std::optional<std::filesystem::path>& dir) override {
    return h_.processes.start(program, args, dir);
  }
  bool is_running(std::int32_t pid) override { return h_.processes.is_running(pid); }

 protected:
  void retain(std::uint64_t) override {}
  void release(std::uint64_t) override {}

 private:
  platform::Accessibility& ax() { return h_.desktop.accessibility(); }
  platform::MouseEvents& mouse() { return h_.desktop.mouse(); }

  void seen(Op op) {
    const int n = ++counts_[op];
    for (const auto& spell : spells) {
      if (spell.at.op != op || spell.at.nth != n) continue;
      auto happen = [this, spell] {
        happened = h_.clock.now();
        records_at_event = h_.sink->rows.size();
        scripts_at_event = h_.desktop.world().record().scripts.size();
        switch (spell.event) {
          case Happening::Busy:
            h_.desktop.world().start_busy(h_.desktop.pid(), spell.length);
            break;
          case Happening::Stop:
            h_.cancel.store(true);
            break;
          case Happening::Quit:
            h_.desktop.world().quit(h_.desktop.pid());
            break;
          case Happening::Refuse:
            h_.desktop.world().refuse_reads(h_.desktop.pid(), 1);
            break;
        }
      };
      if (spell.at.delay == milliseconds{0})
        happen();
      else
        h_.clock.after(spell.at.delay, happen);
    }
  }

  Harness& h_;
  std::map<Op, int> counts_;
};

sim::TargetDef sample_mirror() {
  sim::MirrorOptions options;
  options.frontmost = true;
  return sim::mirror_target(sample_guide(), options);
}

// What a run left in the target: every screen shown with what its controls held when it was
// left, every press that took, and nothing of the menu bar.
std::vector<std::string> entered(const sim::Record& r) {
  std::vector<std::string> out;
  for (const auto& v : r.screens) {
    std::string line = v.heading;
    for (const auto& [k, value] : v.fields) line += " | " + k + "=" + value;
    for (const auto& [k, value] : v.popups) line += " | " + k + "=" + value;
    for (const auto& [k, on] : v.check_boxes) line += " | " + k + "=" + std::to_string(on);
    for (const auto& [k, on] : v.radios) line += " | " + k + "=" + std::to_string(on);
    out.push_back(std::move(line));
  }
  for (const auto& b : r.buttons)
    if (!b.ignored) out.push_back("pressed " + b.title + " on " + b.screen);
  for (const auto& m : r.menu_commands) out.push_back("menu command " + m.title);
  return out;
}

struct Outcome {
  ExecutionResult result;
  std::vector<std::string> entered;
  std::chrono::nanoseconds took{0};
  std::map<Op, int> counts;
  std::vector<std::string> records;  // the progress records, as briefs
  std::size_t records_before_event = 0;
  std::size_t scripts_before_event = 0;
  std::size_t scripts = 0;
  std::chrono::nanoseconds event_to_end{0};
  std::vector<std::string> log;
  bool enhanced_at_end = false;  // AXEnhancedUserInterface as the target last applied it
};

const Outcome& clean();

Outcome play(std::vector<SpellTrigger::Spell> spells, sim::TargetDef target = sample_mirror()) {
  Harness h(std::move(target));
  SpellTrigger trigger(h);
  for (auto& spell : spells) {
    if (spell.at.nth < 0) spell.at.nth += clean().counts.at(spell.at.op) + 1;
  }
  trigger.spells = spells;
  platform::Platform platform = trigger.platform();
  const auto start = h.clock.now();
  Outcome o;
  o.result = execute_guide(sample_guide(), std::nullopt, h.cancel, h.sink, platform);
  o.took = h.clock.now() - start;
  o.entered = entered(h.desktop.world().record());
  for (Op op : {Op::Capture, Op::Press, Op::Focus, Op::MouseDown, Op::Pbcopy, Op::Tab,
                Op::Activate})
    o.counts[op] = trigger.count(op);
  o.records = h.sink->briefs();
  if (trigger.happened != std::chrono::steady_clock::time_point{}) {
    o.event_to_end = h.clock.now() - trigger.happened;
    o.records_before_event = trigger.records_at_event;
    o.scripts_before_event = trigger.scripts_at_event;
  }
  o.scripts = h.desktop.world().record().scripts.size();
  for (const auto& a : h.desktop.world().record().application_attributes) {
    if (a.attribute == "AXEnhancedUserInterface") o.enhanced_at_end = a.value;
  }
  o.log = h.logs.lines();
  EXPECT_EQ(h.desktop.world().counters().live_references, 0);
  return o;
}

// The clean run every spelled one is held against.
const Outcome& clean() {
  static const Outcome outcome = play({});
  return outcome;
}

void expect_as_clean(const Outcome& o, milliseconds spell) {
  ASSERT_FALSE(o.result.error.has_value()) << *o.result.error;
  EXPECT_EQ(o.result.succeeded, 3u);
  EXPECT_THAT(o.result.screens_not_entered, IsEmpty());
  EXPECT_EQ(o.entered, clean().entered);
  // Only longer, by about the spell: at most one more slice of the messaging timeout.
  EXPECT_LE(o.took - clean().took, spell + seconds(1) + milliseconds(500));
}

TEST(BusyTarget, ASpellOfUpToSixSecondsOnlyDelaysTheRun) {
  ASSERT_FALSE(clean().result.error.has_value()) << *clean().result.error;
  struct Position {
    const char* where;
    At at;
  };
  // Counted over the sample guide: its first screen focuses and pastes four fields, opens and
  // chooses one pop-up and presses Continue; the second clicks two check boxes.
  const Position positions[] = {
      {"a capture while waiting for the first screen", {Op::Capture, 1}},
      {"a capture in the middle of a screen's tree", {Op::Capture, 12}},
      {"focusing a field", {Op::Focus, 2}},
      {"pasting a value", {Op::Pbcopy, 3}},
      {"the read-back after a Tab", {Op::Tab, 1, milliseconds{50}}},
      {"opening a pop-up", {Op::Press, 1}},
      {"choosing the pop-up's option", {Op::Press, 2}},
      {"the verification pass", {Op::Tab, 4, milliseconds{100}}},
      {"the Continue press", {Op::Press, 3}},
      {"the page-advance check", {Op::Press, 3, milliseconds{1000}}},
      {"ticking a check box", {Op::MouseDown, 1}},
      {"between two check boxes", {Op::MouseDown, 1, milliseconds{100}}},
      {"the last screen's Continue", {Op::Press, -1}},
      {"the last screen's page-advance check", {Op::Press, -1, milliseconds{1000}}},
  };
  for (const auto& p : positions) {
    for (const milliseconds length : {milliseconds{1500}, milliseconds{3500}, milliseconds{6000}}) {
      SCOPED_TRACE(std::string(p.where) + ", " + std::to_string(length.count()) + " ms");
      expect_as_clean(play({{p.at, length}}), length);
    }
  }
}

TEST(BusyTarget, TwoSpellsInARowAreBothSatOut) {
  // Six seconds busy from the Continue press, six seconds answering, six seconds busy again.
  const Outcome o = play({{{Op::Press, 3}, milliseconds{6000}},
                          {{Op::Press, 3, milliseconds{12000}}, milliseconds{6000}}});
  expect_as_clean(o, milliseconds{12000});
}

TEST(BusyTarget, ASpellAnywhereInTheRunOnlyDelaysIt) {
  // Spells started at moments that fall wherever they fall, every 1.3 s over the whole run.
  const auto whole = std::chrono::duration_cast<milliseconds>(clean().took);
  for (const milliseconds length : {milliseconds{2000}, milliseconds{6000}}) {
    for (milliseconds at{300}; at < whole; at += milliseconds{1300}) {
      SCOPED_TRACE(std::to_string(at.count()) + " ms in, " + std::to_string(length.count()) +
                   " ms long");
      Harness h(sample_mirror());
      const auto start = h.clock.now();
      h.clock.after(at, [&] { h.desktop.world().start_busy(h.desktop.pid(), length); });
      Outcome o;
      o.result = h.run(sample_guide());
      o.took = h.clock.now() - start;
      o.entered = entered(h.desktop.world().record());
      expect_as_clean(o, length);
    }
  }
}

TEST(BusyTarget, SpellsLongerThanTheBoundAreNoRace) {
  // Twenty seconds busy while typing, twice on the same screen: each time the screen is taken up
  // again once the target answers, and neither counts as the screen's one race.
  const Outcome o = play({{{Op::Focus, 2}, seconds(20)}, {{Op::Focus, 6}, seconds(20)}});
  ASSERT_FALSE(o.result.error.has_value()) << *o.result.error;
  EXPECT_THAT(o.result.screens_not_entered, IsEmpty());
  EXPECT_EQ(o.entered, clean().entered);
  EXPECT_EQ(std::count_if(o.records.begin(), o.records.end(),
                          [](const std::string& r) {
                            return r.find("skipped | Screen interrupted: " +
                                          std::string(driver::kNotRespondingError)) !=
                                   std::string::npos;
                          }),
            2);
}

TEST(BusyTarget, AtConnectTheBusyApplicationIsTakenOverTheHelperListedFirst) {
  sim::DesktopDef def;
  sim::TargetDef helper;
  helper.helper = true;
  helper.command_line = "/Applications/TurboTax 2025.app/Contents/Frameworks/TurboTax Helper";
  def.targets.push_back(std::move(helper));
  sim::TargetDef target = sample_mirror();
  target.busy = {{seconds(0), seconds(4)}};
  def.targets.push_back(std::move(target));
  Harness h(std::move(def));
  const auto pids = h.desktop.world().running_pids();
  ASSERT_EQ(pids.size(), 2u);

  const ExecutionResult result = h.run(sample_guide());
  ASSERT_FALSE(result.error.has_value()) << *result.error;
  EXPECT_EQ(result.succeeded, 3u);
  EXPECT_THAT(result.screens_not_entered, IsEmpty());
  EXPECT_EQ(entered(h.desktop.world().record()), clean().entered);
}

TEST(BusyTarget, OneThatNeverAnswersAtConnectIsReportedAsNotResponding) {
  sim::DesktopDef def;
  sim::TargetDef helper;
  helper.helper = true;
  def.targets.push_back(std::move(helper));
  sim::TargetDef target = sample_mirror();
  target.busy = {{seconds(0), std::chrono::minutes(10)}};
  def.targets.push_back(std::move(target));
  Harness h(std::move(def));
  const ExecutionResult result = h.run(sample_guide());
  EXPECT_EQ(result.error, std::optional<std::string>(driver::kNotRespondingError));
  EXPECT_EQ(result.total, 0u);
}

TEST(BusyTarget, ATargetThatStaysBusyFailsSayingItIsNotResponding) {
  Harness h(sample_mirror());
  const guide::Guide g = sample_guide();
  const std::string first = g.charities[0].charity_name;
  h.on("0 " + first + " 1 starting",
       [&] { h.desktop.world().start_busy(h.desktop.pid(), std::chrono::minutes(10)); });
  const ExecutionResult result = h.run(g);
  ASSERT_TRUE(result.error.has_value());
  EXPECT_THAT(*result.error, HasSubstr(std::string(driver::kNotRespondingError)));
  EXPECT_THAT(*result.error, HasSubstr(g.charities[0].screens[1].screen_name));
  EXPECT_THAT(*result.error, Not(HasSubstr("TurboTax is on ''")));
  EXPECT_THAT(h.logs.lines(), Not(::testing::Contains(HasSubstr("No TurboTax windows"))));
  EXPECT_EQ(result.failed, 1u);
}

TEST(BusyTarget, AStopDuringASpellOfAnyLengthEndsTheRunWithinASecondAndAHalf) {
  for (const milliseconds length : {milliseconds{2000}, milliseconds{6000},
                                    milliseconds{std::chrono::minutes(10)}}) {
    for (const milliseconds into : {milliseconds{200}, milliseconds{900}, milliseconds{1700}}) {
      SCOPED_TRACE(std::to_string(into.count()) + " ms into a spell of " +
                   std::to_string(length.count()) + " ms");
      // At the Continue press of the first screen, and in the middle of a capture.
      for (const At at : {At{Op::Press, 3}, At{Op::Capture, 12}}) {
        const Outcome o =
            play({{at, length}, {{at.op, at.nth, into}, milliseconds{0}, Happening::Stop}});
        EXPECT_EQ(o.result.error, std::optional<std::string>(kStoppedByUser));
        EXPECT_LE(o.event_to_end, milliseconds{1500});
        // The interrupted screen is neither completed nor failed: nothing more was said of it.
        EXPECT_EQ(o.records.size(), o.records_before_event);
      }
    }
  }
}

TEST(BusyTarget, AStopDuringTheLastPageAdvanceCheckEndsAsAStop) {
  // Before, the heading read it cut short counted as a page that had moved on: a clean success.
  const Outcome o = play({{{Op::Press, -1, milliseconds{1000}}, milliseconds{0}, Happening::Stop}});
  EXPECT_EQ(o.result.error, std::optional<std::string>(kStoppedByUser));
  EXPECT_EQ(o.records.size(), o.records_before_event) << o.records.back();
}

TEST(BusyTarget, AContinueThatCouldNotBeCheckedIsNotCalledCompleted) {
  const Outcome o = play({{{Op::Press, -1, milliseconds{1000}}, std::chrono::minutes(10)}});
  const guide::Guide g = sample_guide();
  const auto& last = g.charities.back();
  ASSERT_FALSE(o.result.error.has_value()) << *o.result.error;
  ASSERT_EQ(o.result.screens_not_entered.size(), 1u);
  const ScreenNotEntered& listed = o.result.screens_not_entered.front();
  EXPECT_EQ(listed.screen_name, last.screens.back().screen_name);
  EXPECT_EQ(listed.reason, kNotCheckedReason);
  EXPECT_THAT(o.records.back(), HasSubstr(std::to_string(last.screens.size() - 1) +
                                          " skipped | Not checked: " +
                                          std::string(driver::kNotRespondingError)));
}

TEST(BusyTarget, AStopOrAQuitDuringAHeadingReadEndsAsAStopOrAQuit) {
  // The second screen never comes, so the loop reads the heading after its 15 s wait; the target
  // is busy right then, and the stop or the quit comes while that read waits.
  const guide::Guide g = sample_guide();
  const auto& charity = g.charities[0];
  for (const Happening event : {Happening::Stop, Happening::Quit}) {
    SCOPED_TRACE(event == Happening::Stop ? "stop" : "quit");
    sim::MirrorOptions options;
    options.frontmost = true;
    options.dropped = {1};
    Harness h(sim::mirror_target(g, options));
    h.on("0 " + charity.charity_name + " 1 starting", [&] {
      h.clock.after(milliseconds{14900},
                    [&] { h.desktop.world().start_busy(h.desktop.pid(), seconds(10)); });
      h.clock.after(milliseconds{15500}, [&] {
        if (event == Happening::Stop)
          h.cancel.store(true);
        else
          h.desktop.world().quit(h.desktop.pid());
      });
    });
    const ExecutionResult result = h.run(g);
    const std::string brief = "0 " + charity.charity_name + " 1 ";
    if (event == Happening::Stop) {
      EXPECT_EQ(result.error, std::optional<std::string>(kStoppedByUser));
      EXPECT_THAT(h.sink->briefs().back(), ::testing::StartsWith(brief + "starting"));
    } else {
      const std::string quit =
          target_quit_error(charity.charity_name, charity.screens[1].screen_name);
      EXPECT_EQ(result.error, std::optional<std::string>(quit));
      EXPECT_EQ(h.sink->briefs().back(), brief + "failed | " + quit);
    }
    EXPECT_THAT(h.sink->briefs(), Not(::testing::Contains(HasSubstr("TurboTax is on ''"))));
  }
}

TEST(BusyTarget, NothingIsTypedOnceAQuitIsKnown) {
  // The target quits while the second value of the first screen is on its way to the
  // pasteboard: no paste, no Tab and no "Typed" line follow, and the quit is told at once.
  const Outcome o = play({{{Op::Pbcopy, 2, milliseconds{10}}, milliseconds{0}, Happening::Quit}});
  ASSERT_TRUE(o.result.error.has_value());
  EXPECT_THAT(*o.result.error, ::testing::StartsWith(std::string(kTargetQuit)));
  EXPECT_EQ(o.scripts, o.scripts_before_event) << "keystrokes went out after the quit";
  EXPECT_LE(o.event_to_end, milliseconds{100});
  EXPECT_EQ(std::count_if(o.log.begin(), o.log.end(),
                          [](const std::string& line) {
                            return line.find("Typed '") != std::string::npos;
                          }),
            1);
}

TEST(BusyTarget, WhatTheDefaultMirrorHides) {
  // Targets unlike the default mirror (pages that stay up while the next one loads, Chromium and
  // Electron views, optional screens), spells that outlast the busy patience, and reads refused
  // at once. Each run must end with every screen entered as in its own clean run and none
  // listed; `bound` is how much longer it may take.
  enum class Target { Mirror, KeepsOldPage, Chromium, Electron, OptionalScreenBusy };
  struct Case {
    const char* what;
    Target target;
    std::vector<SpellTrigger::Spell> spells;
    std::optional<milliseconds> bound;
    milliseconds optional_spell{0};  // Target::OptionalScreenBusy: from when the screen shows
  };
  const auto at = [](Op op, int nth, milliseconds delay = milliseconds{0}) {
    return At{op, nth, delay};
  };
  const Case cases[] = {
      // A late press on a page that keeps its old heading is no unpressed button.
      {"old page kept, 1.5 s at the first Continue", Target::KeepsOldPage,
       {{at(Op::Press, 3), milliseconds{1500}}}, milliseconds{3000}},
      {"old page kept, 6 s at the first Continue", Target::KeepsOldPage,
       {{at(Op::Press, 3), milliseconds{6000}}}, milliseconds{7500}},
      {"old page kept, 3.5 s at the last Continue", Target::KeepsOldPage,
       {{at(Op::Press, -1), milliseconds{3500}}}, milliseconds{5000}},
      // Past the patience at the button: a later heading shows the press took.
      {"10 s from the first Continue", Target::Mirror, {{at(Op::Press, 3), seconds(10)}},
       std::nullopt},
      {"10 s from the first page-advance check", Target::Mirror,
       {{at(Op::Press, 3, milliseconds{1000}), seconds(10)}}, std::nullopt},
      {"10 s from the last page-advance check", Target::Mirror,
       {{at(Op::Press, -1, milliseconds{1000}), seconds(10)}}, std::nullopt},
      // An optional screen is passed over only on a heading that was read.
      {"23 s as the optional screen shows", Target::OptionalScreenBusy, {}, std::nullopt,
       seconds(23)},
      {"30 s as the optional screen shows", Target::OptionalScreenBusy, {}, std::nullopt,
       seconds(30)},
      // Chromium and Electron views busy when asked for their tree.
      {"Chromium busy 3 s at the set", Target::Chromium, {{at(Op::Capture, 1), milliseconds{0}}},
       std::nullopt},
      {"Electron busy 3 s at the set", Target::Electron, {{at(Op::Capture, 1), milliseconds{0}}},
       std::nullopt},
      // A read refused at once is asked again: no busy wait, no "not responding".
      {"a refused first capture", Target::Mirror,
       {{at(Op::Capture, 1), milliseconds{0}, Happening::Refuse}}, milliseconds{500}},
      {"a refused capture mid-tree", Target::Mirror,
       {{at(Op::Capture, 12), milliseconds{0}, Happening::Refuse}}, milliseconds{500}},
      {"a refused read-back after a Tab", Target::Mirror,
       {{at(Op::Tab, 1, milliseconds{50}), milliseconds{0}, Happening::Refuse}},
       milliseconds{500}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sim::MirrorOptions options;
    options.frontmost = true;
    if (c.target == Target::KeepsOldPage) options.blank_while_loading = false;
    if (c.target == Target::OptionalScreenBusy) {
      options.busy_screens[9] = sim::BusySpell{milliseconds{0}, c.optional_spell};
    }
    sim::TargetDef target = sim::mirror_target(sample_guide(), options);
    if (c.target == Target::Chromium) target.web_engine = sim::WebEngine::Chromium;
    if (c.target == Target::Electron) target.web_engine = sim::WebEngine::Electron;
    if (c.target == Target::Chromium || c.target == Target::Electron) {
      target.busy = {{milliseconds{0}, seconds(3)}};
    }
    const sim::TargetDef calm_target = [&] {
      sim::TargetDef calm = target;
      calm.busy.clear();
      for (auto& s : calm.screens) s.busy.reset();
      return calm;
    }();
    const Outcome calm = play({}, calm_target);
    const Outcome o = play(c.spells, target);
    EXPECT_EQ(o.result.error, std::nullopt);
    EXPECT_EQ(o.result.succeeded, 3u);
    EXPECT_THAT(o.result.screens_not_entered, IsEmpty());
    EXPECT_EQ(o.entered, calm.entered);
    if (c.bound) EXPECT_LE(o.took - calm.took, *c.bound);
    EXPECT_FALSE(o.enhanced_at_end);
  }
}

TEST(BusyTarget, AQuitDuringActivationIsToldAsAQuit) {
  const Outcome o = play({{{Op::Activate, 1}, milliseconds{0}, Happening::Quit}});
  const guide::Guide g = sample_guide();
  const auto& first = g.charities.front();
  EXPECT_EQ(o.result.error,
            std::optional<std::string>(
                target_quit_error(first.charity_name, first.screens.front().screen_name)));
  std::size_t screens = 0;
  for (const auto& charity : g.charities) screens += charity.screens.size();
  EXPECT_EQ(o.result.screens_not_entered.size(), screens - 1);  // the first one failed
}

}  // namespace
}  // namespace korvane::executor::testing

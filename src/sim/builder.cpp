#include "sim/builder.hpp"

#include <algorithm>

namespace korvane::sim {

namespace {

// Everything else keeps the defaults of ElementDef, among them automatic geometry and, for a
// button, the move to the next screen.
ElementDef make(std::string role, std::string title) {
  ElementDef e;
  e.role = std::move(role);
  e.title = std::move(title);
  return e;
}

}  // namespace

TargetBuilder& TargetBuilder::pid(std::int32_t pid) {
  def_.pid = pid;
  return *this;
}

TargetBuilder& TargetBuilder::command_line(std::string command_line) {
  def_.command_line = std::move(command_line);
  return *this;
}

TargetBuilder& TargetBuilder::window_title(std::string title) {
  def_.window_title = std::move(title);
  return *this;
}

TargetBuilder& TargetBuilder::banner(std::string heading) {
  def_.banner = std::move(heading);
  return *this;
}

TargetBuilder& TargetBuilder::frontmost(bool frontmost) {
  def_.frontmost = frontmost;
  return *this;
}

TargetBuilder& TargetBuilder::transition(Duration delay, bool blank_while_loading) {
  def_.transition_delay = delay;
  def_.blank_while_loading = blank_while_loading;
  return *this;
}

TargetBuilder& TargetBuilder::quit_after(Duration after) {
  def_.quit_after = after;
  return *this;
}

TargetBuilder& TargetBuilder::menus_in_window(bool in_window) {
  def_.menus = in_window ? MenuPlacement::InWindow : MenuPlacement::InPopUp;
  return *this;
}

TargetBuilder& TargetBuilder::start_at(std::string id_or_heading) {
  def_.start = std::move(id_or_heading);
  return *this;
}

TargetBuilder& TargetBuilder::screen(std::string heading, std::string id) {
  ScreenDef s;
  s.heading = std::move(heading);
  s.id = std::move(id);
  def_.screens.push_back(std::move(s));
  // The new screen has no elements yet, so a wrap count left from the previous screen would send
  // last() down children that do not exist.
  last_wrap_levels_ = 0;
  return *this;
}

TargetBuilder& TargetBuilder::interstitial(std::string heading) {
  screen(std::move(heading));
  // format() has to follow the field directly; after button() it would change the button instead.
  text_field("Average trading price").format(FieldFormat::Currency);
  return button("Continue");
}

TargetBuilder& TargetBuilder::web_engine(WebEngine engine, Duration tree_delay) {
  def_.web_engine = engine;
  def_.web_tree_delay = tree_delay;
  return *this;
}

TargetBuilder& TargetBuilder::busy_while_shown(Duration after, Duration length) {
  // A screen holds one spell, so a second call replaces the first.
  current().busy = BusySpell{after, length};
  return *this;
}

TargetBuilder& TargetBuilder::quit_after_shown(Duration after) {
  current().quit_after_shown = after;
  return *this;
}

TargetBuilder& TargetBuilder::auto_advance(Duration after, std::string to) {
  current().auto_advance = after;
  current().auto_advance_to = std::move(to);
  return *this;
}

// Starts a screen without a heading if none exists, so elements and screen modifiers work before
// any call to screen(). The reference is good only until another screen is added, since that can
// move the vector's storage.
ScreenDef& TargetBuilder::current() {
  if (def_.screens.empty()) screen("");
  return def_.screens.back();
}

// Finds the element that modifiers act on. On an empty screen it first adds an empty "AXGroup", so
// there is always something to change.
ElementDef& TargetBuilder::last() {
  ScreenDef& s = current();
  if (s.elements.empty()) s.elements.push_back(make("AXGroup", ""));
  ElementDef* e = &s.elements.back();
  // The stored entry is the outermost group. After nested(2) two steps down lead through both
  // groups to the element itself.
  for (int i = 0; i < last_wrap_levels_; ++i) e = &e->children.back();
  return *e;
}

TargetBuilder& TargetBuilder::element(ElementDef element) {
  current().elements.push_back(std::move(element));
  // The new element is not wrapped yet; an old count would make last() look for groups around it.
  last_wrap_levels_ = 0;
  return *this;
}

TargetBuilder& TargetBuilder::heading(std::string title) {
  return element(make("AXHeading", std::move(title)));
}

TargetBuilder& TargetBuilder::text(std::string title) {
  return element(make("AXStaticText", std::move(title)));
}

TargetBuilder& TargetBuilder::text_field(std::string label, std::string value) {
  ElementDef e = make("AXTextField", std::move(label));
  // The value is a string even when empty. Typing, pasting and committing in the simulation act
  // only on a string value.
  e.value = std::move(value);
  return element(std::move(e));
}

TargetBuilder& TargetBuilder::popup(std::string label, std::vector<std::string> options,
                                    std::string chosen) {
  ElementDef e = make("AXPopUpButton", std::move(label));
  e.options = std::move(options);
  // The chosen text is stored as given and is not checked against the options.
  e.value = std::move(chosen);
  return element(std::move(e));
}

TargetBuilder& TargetBuilder::check_box(std::string label, bool checked) {
  ElementDef e = make("AXCheckBox", std::move(label));
  e.value = std::int64_t{checked ? 1 : 0};
  return element(std::move(e));
}

TargetBuilder& TargetBuilder::radio(std::string label, std::string group, bool chosen) {
  ElementDef e = make("AXRadioButton", std::move(label));
  e.group = std::move(group);
  // Other buttons of the group are not cleared here; that happens when one is pressed in the
  // simulation.
  e.value = std::int64_t{chosen ? 1 : 0};
  return element(std::move(e));
}

TargetBuilder& TargetBuilder::button(std::string title, std::string goes_to) {
  ElementDef e = make("AXButton", std::move(title));
  // Without a destination the default effect stays, which is the next screen in order.
  if (!goes_to.empty()) {
    e.effect = ButtonEffect::GoTo;
    e.goes_to = std::move(goes_to);
  }
  return element(std::move(e));
}

TargetBuilder& TargetBuilder::back_button(std::string title) {
  ElementDef e = make("AXButton", std::move(title));
  e.effect = ButtonEffect::Back;
  return element(std::move(e));
}

TargetBuilder& TargetBuilder::inert_button(std::string title) {
  ElementDef e = make("AXButton", std::move(title));
  // Presses are still recorded by the simulation, but no destination is set.
  e.effect = ButtonEffect::Nothing;
  return element(std::move(e));
}

TargetBuilder& TargetBuilder::link(std::string title) {
  return element(make("AXLink", std::move(title)));
}

TargetBuilder& TargetBuilder::description(std::string description) {
  last().description = std::move(description);
  return *this;
}

TargetBuilder& TargetBuilder::title(std::string title) {
  last().title = std::move(title);
  return *this;
}

TargetBuilder& TargetBuilder::value(Value value) {
  // Replaces the type along with the content: a check box given a bool here keeps a bool when it
  // is toggled.
  last().value = std::move(value);
  return *this;
}

TargetBuilder& TargetBuilder::no_geometry() {
  last().geometry = false;
  return *this;
}

TargetBuilder& TargetBuilder::position_only() {
  last().position_only = true;
  return *this;
}

TargetBuilder& TargetBuilder::geometry(platform::Point position, platform::Size size) {
  ElementDef& e = last();
  // Undoes an earlier no_geometry(), but leaves position_only as it was.
  e.geometry = true;
  e.position = position;
  e.size = size;
  return *this;
}

TargetBuilder& TargetBuilder::nested(int levels) {
  ScreenDef& s = current();
  // With no element to wrap or no levels to add, the call changes nothing; unlike other modifiers
  // it does not create a placeholder group.
  if (s.elements.empty() || levels <= 0) return *this;
  ElementDef inner = std::move(s.elements.back());
  // Each pass puts the result so far into a new group, so the tree grows outwards and the original
  // element stays innermost.
  for (int i = 0; i < levels; ++i) {
    ElementDef group = make("AXGroup", "");
    group.children.push_back(std::move(inner));
    inner = std::move(group);
  }
  s.elements.back() = std::move(inner);
  // Added to, not overwritten, because wraps pile up: nested(2) and then nested(1) leave the
  // element three groups down.
  last_wrap_levels_ += levels;
  return *this;
}

TargetBuilder& TargetBuilder::at_depth(int depth) {
  // Only the missing levels are added. Depth 21 on a fresh element takes 21 - 3 = 18 groups, and
  // after nested(2) only 16. A depth already reached or passed gives 0, since groups are never
  // removed.
  return nested(std::max(0, depth - kContentDepth - last_wrap_levels_));
}

TargetBuilder& TargetBuilder::format(FieldFormat format) {
  last().format = format;
  return *this;
}

TargetBuilder& TargetBuilder::refuse_pastes(int count) {
  last().refuse_pastes = count;
  return *this;
}

TargetBuilder& TargetBuilder::ignore_presses(int count) {
  last().ignore_presses = count;
  return *this;
}

TargetBuilder& TargetBuilder::press_error(platform::AXError error) {
  last().press_error = error;
  return *this;
}

TargetBuilder& TargetBuilder::focus_error(platform::AXError error) {
  last().focus_error = error;
  return *this;
}

// Returns a copy, so the builder can be extended and built again without changing definitions
// already handed out.
TargetDef TargetBuilder::build() const { return def_; }

const std::vector<std::string>& us_state_names() {
  // Built once on the first call and kept until the program ends, so callers may hold on to the
  // reference.
  static const std::vector<std::string> names = {
      "Alabama",        "Alaska",         "Arizona",        "Arkansas",
      "California",     "Colorado",       "Connecticut",    "Delaware",
      "District of Columbia", "Florida",  "Georgia",        "Hawaii",
      "Idaho",          "Illinois",       "Indiana",        "Iowa",
      "Kansas",         "Kentucky",       "Louisiana",      "Maine",
      "Maryland",       "Massachusetts",  "Michigan",       "Minnesota",
      "Mississippi",    "Missouri",       "Montana",        "Nebraska",
      "Nevada",         "New Hampshire",  "New Jersey",     "New Mexico",
      "New York",       "North Carolina", "North Dakota",   "Ohio",
      "Oklahoma",       "Oregon",         "Pennsylvania",   "Rhode Island",
      "South Carolina", "South Dakota",   "Tennessee",      "Texas",
      "Utah",           "Vermont",        "Virginia",       "Washington",
      "West Virginia",  "Wisconsin",      "Wyoming"};
  return names;
}

}  // namespace korvane::sim

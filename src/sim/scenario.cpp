/*
 * Turns the JSON text of a scenario into a DesktopDef, or into an error that names the place in
 * the document where reading stopped. load_scenario reads the file and hands its folder to
 * read_scenario, which works down through targets, screens and elements. Objects with fixed keys
 * are wrapped in an Obj, asked for the keys they may have and closed with finish, so a key has to
 * be asked for before finish runs. A target either lists its screens or mirrors a guide file found
 * from the base folder. The first error ends the reading, and no half-built definition is
 * returned.
 */
#include "sim/scenario.hpp"

#include <cmath>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "automation/guide/guide.hpp"
#include "platform/sim_client/wire.hpp"
#include "sim/mirror.hpp"
#include "support/json_parse.hpp"

namespace korvane::sim {

namespace {

// Members in the order written, so that problems are found in the order a reader meets them.
using Json = nlohmann::ordered_json;

// A whole number that fits an int.
std::optional<int> int_value(const Json& v) {
  // The range is tested before the cast, so 3000000000 gives nullopt where int has 32 bits, not a
  // wrapped number.
  auto n = sim_client::int_of(v);
  if (!n || *n < std::numeric_limits<int>::min() || *n > std::numeric_limits<int>::max()) {
    return std::nullopt;
  }
  return static_cast<int>(*n);
}

// Reads one JSON object, remembering where it is for error messages and refusing keys that
// nobody asked for.
class Obj {
 public:
  // Keeps a reference to the JSON value, so the parsed document must outlive the Obj. Only the
  // path is owned.
  Obj(const Json& value, std::string path) : value_(value), path_(std::move(path)) {}

  // Has to come before the keys are read: find and contains report nothing on a value that is not
  // an object, so an array would pass for an object with no keys.
  Result<> check_object() const {
    if (!value_.is_object()) return fail(path_ + ": expected an object");
    return {};
  }

  // Marks the key as asked for even when it is absent, and treats null like absent. The pointer
  // leads into the document and is not owned.
  const Json* get(const char* key) {
    seen_.insert(key);
    auto it = value_.find(key);
    if (it == value_.end() || it->is_null()) return nullptr;
    return &*it;
  }

  // Unlike get, this is true for a key written as null and does not mark the key, so finish still
  // refuses a key that was tested only here.
  bool has(const char* key) const { return value_.contains(key); }

  std::string where(const char* key) const { return path_ + "." + key; }
  const std::string& path() const { return path_; }

  // Leaves out untouched when the key is absent or null, so the caller puts the default there
  // first. The boolean, integer and seconds readers keep the same rule.
  Result<> string(const char* key, std::string& out) {
    if (const Json* v = get(key)) {
      if (!v->is_string()) return fail(where(key) + ": expected a string");
      out = v->get<std::string>();
    }
    return {};
  }

  Result<> boolean(const char* key, bool& out) {
    if (const Json* v = get(key)) {
      if (!v->is_boolean()) return fail(where(key) + ": expected true or false");
      out = v->get<bool>();
    }
    return {};
  }

  Result<> integer(const char* key, int& out, int minimum = 0) {
    if (const Json* v = get(key)) {
      auto n = int_value(*v);
      if (!n || *n < minimum)
        return fail(where(key) + ": expected a whole number of at least " + std::to_string(minimum));
      out = *n;
    }
    return {};
  }

  // The optional lets a caller tell a missing key from a written 0, which read_spell needs to
  // insist on a length.
  Result<> seconds(const char* key, std::optional<Duration>& out) {
    if (const Json* v = get(key)) {
      if (!v->is_number() || v->get<double>() < 0 || !std::isfinite(v->get<double>()))
        return fail(where(key) + ": expected a number of seconds, not negative");
      out = std::chrono::duration_cast<Duration>(std::chrono::duration<double>(v->get<double>()));
    }
    return {};
  }

  Result<> seconds(const char* key, Duration& out) {
    std::optional<Duration> d;
    if (auto r = seconds(key, d); !r) return r;
    if (d) out = *d;
    return {};
  }

  // Every key must have been asked for.
  Result<> finish() const {
    // Goes through the keys in written order, so the first stray key is the one reported.
    for (const auto& member : value_.items()) {
      if (!seen_.count(member.key())) return fail(path_ + ": unknown key '" + member.key() + "'");
    }
    return {};
  }

 private:
  const Json& value_;
  std::string path_;
  std::set<std::string> seen_;
};

// The do/while makes the macro one statement, so it can follow an else without braces, as in
// read_scenario. Only the error is moved out, which lets it return from a function with another
// Result type. The value is thrown away, so calls whose value is needed are checked by hand.
#define TRY(expr)                                  \
  do {                                             \
    if (auto tried_ = (expr); !tried_)             \
      return tl::unexpected(std::move(tried_.error())); \
  } while (0)

// The array test and the length test come before the indexing, because reading past the end of a
// const JSON array is undefined. Signs are not checked, so a position may be negative.
Result<platform::Point> pair_of(const Json& v, const std::string& path) {
  if (!v.is_array() || v.size() != 2 || !v[0].is_number() || !v[1].is_number())
    return fail(path + ": expected two numbers");
  return platform::Point{v[0].get<double>(), v[1].get<double>()};
}

// [x, y, width, height]
Result<platform::Rect> rect_of(const Json& v, const std::string& path) {
  if (!v.is_array() || v.size() != 4) return fail(path + ": expected [x, y, width, height]");
  double n[4];
  for (std::size_t i = 0; i < 4; ++i) {
    if (!v[i].is_number()) return fail(path + ": expected [x, y, width, height]");
    n[i] = v[i].get<double>();
  }
  // Only the width and height are limited: x and y may be negative, and an empty rectangle with a
  // width of 0 is accepted.
  if (n[2] < 0 || n[3] < 0) return fail(path + ": a width or height below 0");
  return platform::Rect{{n[0], n[1]}, {n[2], n[3]}};
}

Result<WindowDef> read_window(const Json& json, const std::string& path) {
  Obj o(json, path);
  TRY(o.check_object());
  WindowDef w;
  // A window may give pid 0, while read_target insists on a positive one. Without the key the
  // default of WindowDef stays.
  if (const Json* v = o.get("pid")) {
    auto pid = int_value(*v);
    if (!pid || *pid < 0) return fail(o.where("pid") + ": expected a whole number, 0 or more");
    w.pid = *pid;
  }
  const Json* frame = o.get("frame");
  if (!frame) return fail(o.where("frame") + ": expected [x, y, width, height]");
  auto r = rect_of(*frame, o.where("frame"));
  if (!r) return tl::unexpected(r.error());
  w.frame = *r;
  // Only "normal" writes w.level. "floating", whether written or assumed, leaves the initial value
  // of WindowDef, which therefore has to mean floating.
  std::string level = "floating";
  TRY(o.string("level", level));
  if (level == "normal")
    w.level = WindowLevel::Normal;
  else if (level != "floating")
    return fail(o.where("level") + ": expected \"floating\" or \"normal\", not \"" + level + "\"");
  TRY(o.finish());
  return w;
}

// An absent key gives code 0, which is success. Error codes are negative, so a positive number is
// refused; other values are cast as they stand, without a check that AXError names them.
Result<platform::AXError> ax_error(Obj& o, const char* key) {
  int code = 0;
  if (const Json* v = o.get(key)) {
    auto n = int_value(*v);
    if (!n || *n > 0) return fail(o.where(key) + ": expected an error code such as -25204");
    code = *n;
  }
  return static_cast<platform::AXError>(code);
}

// Declared ahead because read_elements and read_element call each other for nested children.
Result<ElementDef> read_element(const Json& json, const std::string& path);

// A null pointer, which is what get returns for an absent key, gives an empty list, so children
// are optional wherever this is used. The index goes into the path, as in
// "elements[1].container[0]".
Result<std::vector<ElementDef>> read_elements(const Json* json, const std::string& path) {
  std::vector<ElementDef> out;
  if (!json) return out;
  if (!json->is_array()) return fail(path + ": expected an array of elements");
  for (std::size_t i = 0; i < json->size(); ++i) {
    auto e = read_element((*json)[i], path + "[" + std::to_string(i) + "]");
    if (!e) return tl::unexpected(e.error());
    out.push_back(std::move(*e));
  }
  return out;
}

Result<ElementDef> read_element(const Json& json, const std::string& path) {
  Obj o(json, path);
  TRY(o.check_object());
  // Pairs the key that names the kind with the role it gives. The row for "role" is empty because
  // there the role is the value of the key itself.
  static const std::pair<const char*, const char*> kKinds[] = {
      {"textField", "AXTextField"}, {"popup", "AXPopUpButton"}, {"checkBox", "AXCheckBox"},
      {"radio", "AXRadioButton"},   {"button", "AXButton"},     {"heading", "AXHeading"},
      {"text", "AXStaticText"},     {"link", "AXLink"},         {"container", "AXGroup"},
      {"role", ""}};
  ElementDef e;
  const char* kind = nullptr;
  // Uses has, so a kind written as null still counts: {"button": null} is a button without a
  // title. The key is marked as asked for only further down, where its value is read.
  for (const auto& [key, role] : kKinds) {
    if (!o.has(key)) continue;
    if (kind) return fail(path + ": both '" + kind + "' and '" + key + "' given; an element has one kind");
    kind = key;
    e.role = role;
  }
  if (!kind)
    return fail(path + ": no kind; give one of textField, popup, checkBox, radio, button, heading, "
                       "text, link, container or role");
  // The value of the kind key means different things. For a container it is the array of children,
  // for "role" it is the role, and for the others it is the title: {"button": "Next"} gives an
  // AXButton titled Next.
  const std::string k = kind;
  if (k == "container") {
    auto children = read_elements(o.get("container"), o.where("container"));
    if (!children) return tl::unexpected(children.error());
    e.children = std::move(*children);
    TRY(o.string("title", e.title));
  } else if (k == "role") {
    TRY(o.string("role", e.role));
    TRY(o.string("title", e.title));
    auto children = read_elements(o.get("children"), o.where("children"));
    if (!children) return tl::unexpected(children.error());
    e.children = std::move(*children);
  } else {
    TRY(o.string(kind, e.title));
  }
  TRY(o.string("description", e.description));
  TRY(o.boolean("geometry", e.geometry));
  TRY(o.boolean("positionOnly", e.position_only));
  if (const Json* v = o.get("position")) {
    auto p = pair_of(*v, o.where("position"));
    if (!p) return tl::unexpected(p.error());
    e.position = *p;
  }
  if (const Json* v = o.get("size")) {
    auto p = pair_of(*v, o.where("size"));
    if (!p) return tl::unexpected(p.error());
    e.size = platform::Size{p->x, p->y};
  }
  auto press = ax_error(o, "pressError");
  if (!press) return tl::unexpected(press.error());
  e.press_error = *press;
  auto focus = ax_error(o, "focusError");
  if (!focus) return tl::unexpected(focus.error());
  e.focus_error = *focus;

  // Whole numbers are tried before is_number, which accepts them too and would store 3 as a
  // double.
  if (const Json* v = o.get("value")) {
    if (v->is_string())
      e.value = v->get<std::string>();
    else if (v->is_boolean())
      e.value = v->get<bool>();
    else if (auto n = sim_client::int_of(*v))
      e.value = *n;
    else if (v->is_number())
      e.value = v->get<double>();
    else
      return fail(o.where("value") + ": expected a string, a number or true/false");
  }
  // Keys that belong to one kind are asked for only in its branch, so "options" on a button is
  // left for finish to refuse as unknown.
  if (k == "textField") {
    std::string format = "plain";
    TRY(o.string("format", format));
    if (format == "plain")
      e.format = FieldFormat::Plain;
    else if (format == "currency")
      e.format = FieldFormat::Currency;
    else if (format == "date")
      e.format = FieldFormat::Date;
    else
      return fail(o.where("format") + ": expected \"plain\", \"currency\" or \"date\", not \"" + format + "\"");
    TRY(o.integer("refusePastes", e.refuse_pastes));
  } else if (k == "popup") {
    // A popup must have the array, but the array may be empty.
    const Json* options = o.get("options");
    if (!options || !options->is_array()) return fail(o.where("options") + ": expected an array of option titles");
    for (std::size_t i = 0; i < options->size(); ++i) {
      if (!(*options)[i].is_string())
        return fail(o.where("options") + "[" + std::to_string(i) + "]: expected a string");
      e.options.push_back((*options)[i].get<std::string>());
    }
  } else if (k == "checkBox") {
    bool checked = false;
    TRY(o.boolean("checked", checked));
    // An explicit value wins over "checked": with "checked" true and no value the box holds 1, and
    // with "value" 0 beside it the 0 stays. Radio buttons follow the same rule with "chosen".
    if (std::holds_alternative<std::monostate>(e.value)) e.value = std::int64_t{checked ? 1 : 0};
  } else if (k == "radio") {
    bool chosen = false;
    TRY(o.string("group", e.group));
    TRY(o.boolean("chosen", chosen));
    if (std::holds_alternative<std::monostate>(e.value)) e.value = std::int64_t{chosen ? 1 : 0};
  } else if (k == "button") {
    std::string effect;
    TRY(o.string("goTo", e.goes_to));
    TRY(o.string("effect", effect));
    TRY(o.integer("ignorePresses", e.ignore_presses));
    // Set before the effect is looked at, so a goTo alone is enough to make the button jump.
    if (!e.goes_to.empty()) e.effect = ButtonEffect::GoTo;
    // Accepts an effect that adds nothing to what is already set: "next" without a goTo, or "goTo"
    // together with one. Mixed forms, such as "back" beside a goTo or "goTo" without a
    // destination, end in the error below.
    if (effect.empty() || effect == (e.goes_to.empty() ? "next" : "goTo")) {
    } else if (effect == "next" && e.goes_to.empty()) {
    } else if (effect == "back" && e.goes_to.empty()) {
      e.effect = ButtonEffect::Back;
    } else if (effect == "nothing" && e.goes_to.empty()) {
      e.effect = ButtonEffect::Nothing;
    } else {
      return fail(o.where("effect") + ": expected \"next\", \"back\" or \"nothing\" (or goTo alone), not \"" +
                  effect + "\"");
    }
  }
  int depth = 0, nested = 0;
  TRY(o.integer("depth", depth, 0));
  TRY(o.integer("nested", nested, 0));
  TRY(o.finish());
  // A depth above 0 replaces nested. An element lies at depth 3 without wrapping, so depth 5 gives
  // two groups, and depth 3 gives none even when nested is 2. Depth 0 counts as not given.
  int levels = nested;
  if (depth > 0) {
    if (depth < 3) return fail(o.where("depth") + ": elements of a screen lie at depth 3 or deeper");
    levels = depth - 3;
  }
  // Wraps from the inside outwards: each pass moves the element so far into a new group, which
  // then takes its place. With two levels the caller gets the outer group, and the element is the
  // child of its child.
  for (int i = 0; i < levels; ++i) {
    ElementDef group;
    group.role = "AXGroup";
    group.children.push_back(std::move(e));
    e = std::move(group);
  }
  return e;
}

// {"afterSeconds": a, "seconds": s}
Result<BusySpell> read_spell(const Json& json, const std::string& path) {
  // The length is required but may be 0, a length for which start_spell adds no spell.
  // "afterSeconds" is optional.
  Obj spell(json, path);
  TRY(spell.check_object());
  BusySpell b;
  TRY(spell.seconds("afterSeconds", b.after));
  std::optional<Duration> length;
  TRY(spell.seconds("seconds", length));
  if (!length) return fail(spell.where("seconds") + ": expected a number of seconds, not negative");
  b.length = *length;
  TRY(spell.finish());
  return b;
}

// The name in autoAdvanceTo is not checked here, because it may refer to a screen further down the
// list. read_target checks it once it has them all.
Result<ScreenDef> read_screen(const Json& json, const std::string& path) {
  Obj o(json, path);
  TRY(o.check_object());
  ScreenDef s;
  TRY(o.string("heading", s.heading));
  TRY(o.string("id", s.id));
  TRY(o.seconds("autoAdvanceSeconds", s.auto_advance));
  TRY(o.string("autoAdvanceTo", s.auto_advance_to));
  if (const Json* busy = o.get("busy")) {
    auto spell = read_spell(*busy, o.where("busy"));
    if (!spell) return tl::unexpected(spell.error());
    s.busy = *spell;
  }
  auto elements = read_elements(o.get("elements"), o.where("elements"));
  if (!elements) return tl::unexpected(elements.error());
  s.elements = std::move(*elements);
  TRY(o.finish());
  return s;
}

// A member name that is a screen position: decimal digits only.
std::optional<std::size_t> screen_position(const std::string& name) {
  // stoul stops at the first character that does not fit, so "12a" uses 2 of 3 characters and is
  // refused. It throws on an empty name or a number that is too large, and it would turn "-1" into
  // a huge position, hence the test for the minus sign.
  std::size_t used = 0;
  unsigned long index = 0;
  try {
    index = std::stoul(name, &used);
  } catch (...) {
    return std::nullopt;
  }
  if (used != name.size() || name.empty() || name[0] == '-') return std::nullopt;
  return static_cast<std::size_t>(index);
}

// Values stay doubles so that one reader serves both counts and seconds; the caller converts them.
// "1" and "01" are the same position, and the later entry wins. Positions are not compared with
// the number of screens.
Result<std::map<std::size_t, double>> index_map(Obj& o, const char* key) {
  std::map<std::size_t, double> out;
  const Json* v = o.get(key);
  if (!v) return out;
  if (!v->is_object()) return fail(o.where(key) + ": expected an object of screen positions");
  for (const auto& member : v->items()) {
    const std::string& name = member.key();
    auto index = screen_position(name);
    if (!index) return fail(o.where(key) + ": '" + name + "' is not a screen position");
    if (!member.value().is_number() || member.value().get<double>() < 0)
      return fail(o.where(key) + "." + name + ": expected a number, not negative");
    out[*index] = member.value().get<double>();
  }
  return out;
}

// Repeated positions merge into one. The upper limit is tested before the cast to size_t.
Result<std::set<std::size_t>> index_set(Obj& o, const char* key) {
  std::set<std::size_t> out;
  const Json* v = o.get(key);
  if (!v) return out;
  if (!v->is_array()) return fail(o.where(key) + ": expected an array of screen positions");
  for (std::size_t i = 0; i < v->size(); ++i) {
    auto n = json::as_uint64((*v)[i]);
    if (!n || *n > std::numeric_limits<std::uint32_t>::max())
      return fail(o.where(key) + "[" + std::to_string(i) + "]: expected a screen position (0 or more)");
    out.insert(static_cast<std::size_t>(*n));
  }
  return out;
}

Result<TargetDef> read_mirror(Obj& m, const std::filesystem::path& base) {
  std::string guide_file;
  TRY(m.string("guide", guide_file));
  if (guide_file.empty()) return fail(m.where("guide") + ": the guide file to mirror is missing");
  MirrorOptions options;
  auto stuck = index_map(m, "stuckButtons");
  if (!stuck) return tl::unexpected(stuck.error());
  // The cast drops a fraction, so 2.7 presses become 2. The refused pastes below are converted in
  // the same way.
  for (auto [k, v] : *stuck) options.stuck_buttons[k] = static_cast<int>(v);
  auto races = index_map(m, "races");
  if (!races) return tl::unexpected(races.error());
  for (auto [k, v] : *races)
    options.races[k] = std::chrono::duration_cast<Duration>(std::chrono::duration<double>(v));
  // Read separately from index_map because each position holds a spell object, not a number.
  if (const Json* busy = m.get("busyScreens")) {
    if (!busy->is_object())
      return fail(m.where("busyScreens") + ": expected an object of screen positions");
    for (const auto& member : busy->items()) {
      auto index = screen_position(member.key());
      if (!index)
        return fail(m.where("busyScreens") + ": '" + member.key() + "' is not a screen position");
      auto spell = read_spell(member.value(), m.where("busyScreens") + "." + member.key());
      if (!spell) return tl::unexpected(spell.error());
      options.busy_screens[*index] = *spell;
    }
  }
  auto refused = index_map(m, "refusedPastes");
  if (!refused) return tl::unexpected(refused.error());
  for (auto [k, v] : *refused) options.refused_pastes[k] = static_cast<int>(v);
  auto inter = index_set(m, "interstitialsBefore");
  if (!inter) return tl::unexpected(inter.error());
  options.interstitials_before = *inter;
  auto dropped = index_set(m, "dropped");
  if (!dropped) return tl::unexpected(dropped.error());
  options.dropped = *dropped;
  auto missing = index_set(m, "missingOptions");
  if (!missing) return tl::unexpected(missing.error());
  options.missing_options = *missing;
  // The options are checked before the guide is opened, so a misspelt key is reported even when
  // the guide cannot be read.
  TRY(m.finish());

  // A relative guide name is taken from the base folder; an absolute one replaces the base, as the
  // path operator does.
  const std::filesystem::path file = base / guide_file;
  std::ifstream in(file, std::ios::binary);
  if (!in) return fail(m.where("guide") + ": cannot read " + file.string());
  std::ostringstream text;
  text << in.rdbuf();
  auto guide = guide::read_guide(text.str());
  if (!guide) return fail(m.where("guide") + ": " + file.string() + ": " + guide.error());
  return mirror_target(*guide, options);
}

Result<TargetDef> read_target(const Json& json, const std::string& path,
                              const std::filesystem::path& base) {
  Obj o(json, path);
  TRY(o.check_object());
  TargetDef t;
  // The mirror gives a whole TargetDef, so it has to be read first: the keys below then override
  // single members of it, and an absent key keeps what the mirror set.
  if (const Json* mirror = o.get("mirror")) {
    // Tested with has, so that even "screens": null beside a mirror is refused.
    if (o.has("screens")) return fail(path + ": a target has either screens or a mirror, not both");
    Obj m(*mirror, o.where("mirror"));
    TRY(m.check_object());
    auto mirrored = read_mirror(m, base);
    if (!mirrored) return mirrored;
    t = std::move(*mirrored);
  } else {
    const Json* screens = o.get("screens");
    if (!screens || !screens->is_array()) return fail(o.where("screens") + ": expected an array of screens");
    for (std::size_t i = 0; i < screens->size(); ++i) {
      auto s = read_screen((*screens)[i], o.where("screens") + "[" + std::to_string(i) + "]");
      if (!s) return tl::unexpected(s.error());
      t.screens.push_back(std::move(*s));
    }
  }
  if (const Json* v = o.get("pid")) {
    auto pid = int_value(*v);
    if (!pid || *pid <= 0) return fail(o.where("pid") + ": expected a positive whole number");
    t.pid = *pid;
  }
  TRY(o.string("commandLine", t.command_line));
  TRY(o.string("windowTitle", t.window_title));
  TRY(o.string("banner", t.banner));
  TRY(o.boolean("frontmost", t.frontmost));
  TRY(o.seconds("transitionSeconds", t.transition_delay));
  TRY(o.boolean("blankWhileLoading", t.blank_while_loading));
  TRY(o.seconds("quitAfterSeconds", t.quit_after));
  // Only "window" changes t.menus. "popup" and an absent key leave the value the target already
  // has, which may come from the mirror. webEngine and modalPresses work the same way with their
  // default words.
  std::string menus;
  TRY(o.string("menus", menus));
  if (menus == "window")
    t.menus = MenuPlacement::InWindow;
  else if (!menus.empty() && menus != "popup")
    return fail(o.where("menus") + ": expected \"popup\" or \"window\", not \"" + menus + "\"");
  // A target takes an array of spells, whereas a screen takes a single spell object under the same
  // key.
  if (const Json* busy = o.get("busy")) {
    if (!busy->is_array()) return fail(o.where("busy") + ": expected an array of spells");
    for (std::size_t i = 0; i < busy->size(); ++i) {
      auto spell = read_spell((*busy)[i], o.where("busy") + "[" + std::to_string(i) + "]");
      if (!spell) return tl::unexpected(spell.error());
      t.busy.push_back(*spell);
    }
  }
  std::string engine;
  TRY(o.string("webEngine", engine));
  if (engine == "electron")
    t.web_engine = WebEngine::Electron;
  else if (engine == "chromium")
    t.web_engine = WebEngine::Chromium;
  else if (!engine.empty() && engine != "webkit")
    return fail(o.where("webEngine") + ": expected \"webkit\", \"electron\" or \"chromium\", not \"" +
                engine + "\"");
  std::optional<Duration> tree_delay;
  TRY(o.seconds("webTreeSeconds", tree_delay));
  if (tree_delay) t.web_tree_delay = *tree_delay;
  std::string modal;
  TRY(o.string("modalPresses", modal));
  if (modal == "popUps")
    t.modal_presses = ModalPresses::PopUps;
  else if (modal == "all")
    t.modal_presses = ModalPresses::All;
  else if (!modal.empty() && modal != "none")
    return fail(o.where("modalPresses") + ": expected \"popUps\", \"all\" or \"none\", not \"" + modal + "\"");
  TRY(o.boolean("helper", t.helper));
  TRY(o.string("start", t.start));
  TRY(o.finish());
  // The start can be given as an id or as a heading, and is checked for mirrored screens as well
  // as written ones.
  if (!t.start.empty()) {
    bool found = false;
    for (const auto& s : t.screens) found = found || s.id == t.start || s.heading == t.start;
    if (!found) return fail(o.where("start") + ": no screen has the id or heading '" + t.start + "'");
  }
  // References between screens are checked in a second pass, since a button may go to a screen
  // that is read after its own.
  for (std::size_t i = 0; i < t.screens.size(); ++i) {
    const auto& s = t.screens[i];
    auto known = [&](const std::string& name) {
      for (const auto& other : t.screens)
        if (other.id == name || other.heading == name) return true;
      return false;
    };
    if (!s.auto_advance_to.empty() && !known(s.auto_advance_to))
      return fail(path + ".screens[" + std::to_string(i) + "].autoAdvanceTo: no screen '" + s.auto_advance_to + "'");
    // Walks the tree with its own stack because buttons can sit inside groups: one given depth 5
    // lies two groups down. The pointers stay valid because nothing changes t.screens during the
    // walk. The last element pushed is checked first, so with several bad buttons the error may
    // name a later one.
    std::vector<const ElementDef*> stack;
    for (const auto& e : s.elements) stack.push_back(&e);
    while (!stack.empty()) {
      const ElementDef* e = stack.back();
      stack.pop_back();
      if (e->effect == ButtonEffect::GoTo && !known(e->goes_to))
        return fail(path + ".screens[" + std::to_string(i) + "]: button '" + e->title + "' goes to no screen '" +
                    e->goes_to + "'");
      for (const auto& c : e->children) stack.push_back(&c);
    }
  }
  return t;
}

}  // namespace

Result<DesktopDef> read_scenario(std::string_view json, const std::filesystem::path& base_directory) {
  auto doc = json::parse_ordered(json);
  if (!doc) return fail("scenario is not valid JSON: " + doc.error().description);
  Obj o(*doc, "scenario");
  TRY(o.check_object());
  DesktopDef d;
  TRY(o.boolean("trusted", d.trusted));
  // Three cases are kept apart: an absent key leaves the default, null clears it, and a number
  // sets it. get returns nullptr for both absent and null, so has is needed to separate them. The
  // call to get also marks the key for finish.
  if (o.has("grantTrustAfterSeconds") && o.get("grantTrustAfterSeconds") == nullptr)
    d.grant_after_settings.reset();  // null: the settings never grant it
  else
    TRY(o.seconds("grantTrustAfterSeconds", d.grant_after_settings));
  TRY(o.string("pasteboard", d.pasteboard));
  TRY(o.seconds("requestLatencySeconds", d.request_latency));
  // The array is required but may be empty, unlike "windows" below, which can be left out.
  const Json* targets = o.get("targets");
  if (!targets || !targets->is_array()) return fail("scenario.targets: expected an array of targets");
  std::set<std::int32_t> pids;
  for (std::size_t i = 0; i < targets->size(); ++i) {
    auto t = read_target((*targets)[i], "scenario.targets[" + std::to_string(i) + "]", base_directory);
    if (!t) return tl::unexpected(t.error());
    // insert reports false for a pid already in the set. A pid of 0 skips the test, so targets
    // left without one do not clash with each other.
    if (t->pid && !pids.insert(t->pid).second)
      return fail("scenario.targets[" + std::to_string(i) + "].pid: " + std::to_string(t->pid) + " is used twice");
    d.targets.push_back(std::move(*t));
  }
  if (const Json* windows = o.get("windows")) {
    if (!windows->is_array()) return fail("scenario.windows: expected an array of windows");
    for (std::size_t i = 0; i < windows->size(); ++i) {
      auto w = read_window((*windows)[i], "scenario.windows[" + std::to_string(i) + "]");
      if (!w) return tl::unexpected(w.error());
      d.windows.push_back(*w);
    }
  }
  if (const Json* v = o.get("appWindow")) {
    auto r = rect_of(*v, "scenario.appWindow");
    if (!r) return tl::unexpected(r.error());
    d.app_window = *r;
  }
  TRY(o.finish());
  return d;
}

Result<DesktopDef> load_scenario(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("Cannot read scenario " + path.string());
  std::ostringstream text;
  text << in.rdbuf();
  // Passes on the folder of the scenario, so "tests/a.json" with the guide "b.txt" reads
  // "tests/b.txt" whatever the working directory's own files are called.
  auto d = read_scenario(text.str(), path.parent_path());
  // Puts the file name before the path inside the document, so a message reads like "a.json:
  // scenario.targets[0].pid: expected a positive whole number".
  if (!d) return fail(path.string() + ": " + d.error());
  return d;
}

}  // namespace korvane::sim
